#ifndef LOGTRAWLER_VERIFY_CHECK_REPORT_H
#define LOGTRAWLER_VERIFY_CHECK_REPORT_H

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "verify/folder_check.h"

// The text report: one line per run folder,
//   OK         stick/fastdevlog_20261213101010: fastdevlog, completed; 41 intact, 0 grown, ...
// then, indented, a line per problem and, when `verbose`, a line per file
// that is not intact. Names are always shown escaped.
void PrintFolderText(const FolderReport& report, bool verbose, FILE* out);
// The line of a FOLDER that is no run folder and holds none.
void PrintNoRunText(const std::string& folder, FILE* out);

// The same as JSON: the folder's fields, its problems, and its files when
// `verbose`. Paths keep their exact bytes (path_hex where not UTF-8).
nlohmann::json FolderJson(const FolderReport& report, bool verbose);
nlohmann::json NoRunJson(const std::string& folder);

#endif
