/*
 * Helpers for checking the record a run leaves in its output folder: which top-level names belong
 * to it, whether its manifest verifies, and what its run.json holds. PrepareRecordedRun sets up
 * the state a test needs before starting a run of its own.
 */
#include "support/record_check.h"

#include <algorithm>
#include <sys/wait.h>

#include "frame/util_log.h"
#include "record/record_format.h"
#include "record/run_record.h"
#include "support/unit_env.h"

namespace lt_test {

const std::vector<std::string>& RecordNames()
{
    static const std::vector<std::string> names = {kManifestFile, kIndexPageFile, kRecordFile};
    return names;
}

bool IsRecordName(const std::string& name)
{
    const std::vector<std::string>& names = RecordNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> WithRecord(std::vector<std::string> names)
{
    names.insert(names.end(), RecordNames().begin(), RecordNames().end());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ManifestFailures(const std::string& folder)
{
    // --quiet keeps passing lines silent and the echo appends the exit status, so the output is
    // exactly "status 0\n" only when every line passed; otherwise the whole text, status included,
    // is returned.
    const std::string out = CommandOutput("cd '" + folder +
                                          "' && sha256sum --quiet -c MANIFEST.sha256 2>&1; echo \"status $?\"");
    return out == "status 0\n" ? "" : out;
}

nlohmann::json RunRecordOf(const std::string& folder)
{
    return nlohmann::json::parse(ReadFile(folder + "/" + kRecordFile), nullptr, false);
}

void PrepareRecordedRun(const char* folder)
{
    ResetRunRecord();
    MakeDirs(folder);
    SetLogFileName(folder, "t.log");
}

}  // namespace lt_test
