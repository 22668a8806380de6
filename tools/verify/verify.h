#ifndef LOGTRAWLER_VERIFY_VERIFY_H
#define LOGTRAWLER_VERIFY_VERIFY_H

#include <string>
#include <vector>

struct VerifyOptions {
    bool verbose = false;  // a line per file that is not intact
    bool json = false;     // one JSON document instead of the lines
};

// Checks each FOLDER: a run folder (named "<tool>_<14 digits>", or holding
// run.json or MANIFEST.sha256), or else a stick's root, whose sub-folders
// that are run folders are checked. Prints the report on standard output,
// a FOLDER that cannot be opened on standard error, and returns the exit
// status: the highest of every folder's (see folder_check.h).
int VerifyFolders(const std::vector<std::string>& folders, const VerifyOptions& options);

#endif
