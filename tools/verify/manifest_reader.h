#ifndef LOGTRAWLER_VERIFY_MANIFEST_READER_H
#define LOGTRAWLER_VERIFY_MANIFEST_READER_H

#include <map>
#include <string>

#include "verify/problems.h"

// The files MANIFEST.sha256 lists, path to SHA-256. Only whole lines count
// that sha256sum could have written and that name a path inside the folder;
// a path's first line counts. Every other line, a path named again, a line
// out of order and a last line without its line feed (a manifest cut
// short) go to `problems`.
std::map<std::string, std::string> ReadManifest(const std::string& text, Problems* problems);

#endif
