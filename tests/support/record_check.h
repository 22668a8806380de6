#ifndef LOGTRAWLER_TESTS_RECORD_CHECK_H
#define LOGTRAWLER_TESTS_RECORD_CHECK_H

// What the tests check of the record a run leaves in its output folder.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lt_test {

// The names the record adds at the top of an output folder, sorted.
const std::vector<std::string>& RecordNames();
bool IsRecordName(const std::string& name);

// `names` with the record's names added, sorted: what a folder lists once
// the run that made it has written its record.
std::vector<std::string> WithRecord(std::vector<std::string> names);

// Runs coreutils' `sha256sum -c MANIFEST.sha256` in `folder`; the empty
// text when every line passed, else what it printed.
std::string ManifestFailures(const std::string& folder);

// The folder's run.json; a discarded value when it has none or it is no JSON.
nlohmann::json RunRecordOf(const std::string& folder);

// No run record yet, the output folder `folder` made and the utility log
// named "t.log" in it: where a test begins a run of its own.
void PrepareRecordedRun(const char* folder);

}  // namespace lt_test

#endif
