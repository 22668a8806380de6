/*
 * Builds run folders on disk as the tools leave them and runs the verifier over a unit. MadeRun
 * writes each file through Add, which also keeps its content in a path-ordered map. FullRecord and
 * ManifestText derive the run.json file list and the manifest lines from that map, so they match
 * what Add wrote. Seal comes last: it adds run.json and then writes the manifest with WriteFile,
 * so the manifest covers run.json but not itself. A test may change record() before Seal, pass its
 * own record text to Seal, or spoil files after it.
 */
#include "verify/made_run.h"

#include "record/record_format.h"
#include "support/unit_env.h"
#include "transfer/sha256.h"

namespace lt_test {

namespace {

// A step record with fixed times, an empty list of lines and the given outcome.
nlohmann::json Step(const std::string& name, const std::string& outcome)
{
    return {{"name", name}, {"started", "2026-12-13T10:10:10.200Z"}, {"ended", "2026-12-13T10:10:10.300Z"},
            {"outcome", outcome}, {"lines", nlohmann::json::array()}};
}

// Builds run.json as the tool would write it, without the list of files, which FullRecord adds
// from what Add wrote.
nlohmann::json BaseRecord(const std::string& dir, const std::string& tool, const std::string& ending)
{
    // Empty for paramlog, which then records a null log and standard output as its destination.
    const std::string log = LogFileOf(tool);
    // A running record has no exit status, and a running autolog's last cycle has no end time.
    const bool running = ending == "running";
    // "folder" is the last component of dir. The exit status is 1 only for "stick full", and the
    // signal is 15 only for "stopped by signal".
    nlohmann::json record = {
        {"format", kRecordFormat}, {"program", kProgramName}, {"version", "1.1.0"}, {"tool", tool},
        {"arguments", {tool}}, {"folder", dir.substr(dir.find_last_of('/') + 1)},
        {"log", log.empty() ? nlohmann::json() : nlohmann::json(log)},
        {"log_destination", log.empty() ? "standard output" : "file"},
        {"started", "2026-12-13T10:10:10.123Z"}, {"ended", "2026-12-13T10:10:12.456Z"}, {"ending", ending},
        {"signal", ending == "stopped by signal" ? nlohmann::json(15) : nlohmann::json()},
        {"exit_status", running ? nlohmann::json() : nlohmann::json(ending == "stick full" ? 1 : 0)},
        {"vin", "WVWZZZ1JZ3W386752"}, {"esn", nullptr},
        {"steps", {Step("Copying df", "done"), Step("CopyfromConfig(" + tool + ")", "failed")}},
        {"lines", nlohmann::json::array()}, {"screenshot", nullptr},
    };
    // Only autolog records carry a period and cycles; its second cycle lists the failed step.
    if (tool == "autolog") {
        record["period"] = 5;
        record["cycle_count"] = 2;
        record["steps_cycle"] = 2;
        record["cycles"] = {{{"number", 1}, {"started", "2026-12-13T10:10:10.123Z"},
                             {"ended", "2026-12-13T10:10:11.000Z"}, {"failed", nlohmann::json::array()}},
                            {{"number", 2}, {"started", "2026-12-13T10:10:15.123Z"},
                             {"ended", running ? nlohmann::json() : nlohmann::json("2026-12-13T10:10:16.000Z")},
                             {"failed", {"CopyfromConfig(autolog)"}}}};
        record["rotations"] = nlohmann::json::array();
    }
    return record;
}

}  // namespace

// Hex SHA-256 text of the bytes; data.size() is passed, so embedded NULs count.
std::string Sha256Of(const std::string& data)
{
    char text[kSha256TextSize];
    Sha256Hex(data.data(), data.size(), text);
    return text;
}

std::string LogFileOf(const std::string& tool)
{
    if (tool == "interlog")
        return "logtrawler.Interlog_utility.log";
    // The first seven characters of the tool name, for example "fastdevlog" gives
    // logtrawler.fastdev.log.
    if (tool == "fastdevlog" || tool == "fulldevlog")
        return "logtrawler." + tool.substr(0, 7) + ".log";
    if (tool == "autolog")
        return "logtrawler.autolog.log";
    return "";
}

// Each run gets DPS, logs/a.log (5000 bytes), logs/sub/b.log and df.txt, plus the tool's log for
// every tool but paramlog: six files before Seal, or five for paramlog.
MadeRun::MadeRun(const std::string& dir, const std::string& tool, const std::string& ending)
    : dir_(dir), record_(BaseRecord(dir, tool, ending))
{
    MakeDirs(dir_);
    if (!LogFileOf(tool).empty())
        Add(LogFileOf(tool), "FastDevLog() +\nCopying df 20261213101010 +\n");
    Add("DPS", "ESN: 0123456789\n");
    Add("logs/a.log", std::string(5000, 'a'));
    Add("logs/sub/b.log", "b\n");
    Add("df.txt", "Filesystem 1K-blocks\n");
}

void MadeRun::Add(const std::string& path, const std::string& data)
{
    const size_t slash = path.find_last_of('/');
    // A path with a folder part has its folders made first; "DPS" has none.
    if (slash != std::string::npos)
        MakeDirs(dir_ + "/" + path.substr(0, slash));
    WriteFile(dir_ + "/" + path, data);
    // A second Add of the same path replaces its content here, as it does on disk.
    files_[path] = data;
}

// Lists every file written through Add except run.json itself, each with its path, size and
// digest, in the map's byte order.
nlohmann::json MadeRun::FullRecord() const
{
    nlohmann::json record = record_;
    record["files"] = nlohmann::json::array();
    for (const auto& [path, data] : files_) {
        // run.json cannot list its own digest, so it is left out.
        if (path == kRecordFile)
            continue;
        nlohmann::json entry;
        PathToJson(path, entry);
        entry["size"] = data.size();
        entry["sha256"] = Sha256Of(data);
        record["files"].push_back(entry);
    }
    return record;
}

void MadeRun::Seal(const std::string& record_text)
{
    // An empty text means the record made from the map; Add puts run.json into the map, so the
    // manifest lists it.
    Add(kRecordFile, record_text.empty() ? FullRecord().dump(2) : record_text);
    // Written with WriteFile rather than Add, so the manifest stays out of files_ and does not
    // list itself.
    WriteFile(dir_ + "/" + kManifestFile, ManifestText());
}

// One ManifestLine per file written through Add, run.json included, in byte order of path.
std::string MadeRun::ManifestText() const
{
    std::string text;
    for (const auto& [path, data] : files_)
        text += ManifestLine(path, Sha256Of(data));
    return text;
}

RunResult RunVerify(const UnitFolder& unit, const std::vector<std::string>& args)
{
    // The verifier's path as the build gives it comes first, then the test's own arguments.
    std::vector<std::string> argv = {LT_VERIFY_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    // A hung verifier is stopped after 60 seconds; the fixture reports it as timed out.
    options.timeout_seconds = 60;
    return RunInUnit(unit, argv, options);
}

// Sorted lines of path, type, size, mode and modification time, so two calls compare equal only if
// nothing under dir changed.
std::string TreeState(const std::string& dir)
{
    // .run* hold the runner's own record of each run's output.
    return CommandOutput("cd '" + dir + "' && find . -mindepth 1 -not -name '.run*' -printf '%p %y %s %m %T@\\n' | sort");
}

}  // namespace lt_test
