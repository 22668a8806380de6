// The record each tool leaves in its output folder, end to end: the tools in
// a unit sandbox over a unit laid out by the simulator, whose services run
// beside them. Each way a run ends is recorded as it happened, and every
// folder passes coreutils' sha256sum -c of its manifest.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autolog_unit.h"
#include "dev_log_unit.h"
#include "record/record_format.h"
#include "support/record_check.h"

namespace {

using lt_test::ReadFile;
using lt_test::RunResult;
using lt_test::UnitProcess;
using nlohmann::json;

struct ToolRecord {
    std::string tool;
    json log;  // the utility log's file name, or null
    std::vector<std::string> steps;
};

const std::vector<ToolRecord> kTools = {
    {"paramlog", nullptr, {"CopyfromConfig(paramlog)", "WriteDPSDump"}},
    {"interlog", "logtrawler.Interlog_utility.log", {"CopyInterrogatorLog"}},
    {"fastdevlog",
     "logtrawler.fastdev.log",
     {"Capturing screen", "Copying DPS", "Copying sloginfo", "Copying df", "Copying mmc_get_act",
      "CopyfromConfig(fastdevlog)", "Copying pidin and audio arbitration viewer",
      "Copying Interrogator log"}},
    {"fulldevlog",
     "logtrawler.fulldev.log",
     {"Copying screenshot", "CopyfromConfig(fulldevlog)", "Copying DPS log", "Copying sloginfo",
      "Copying df", "Copying mmc_get_act", "Copying hash for IFS 1 and IFS 2",
      "Copying hash for MLO", "Copying UPDATE_PENDING", "Copying hash for /dev/hd0t178",
      "Copying hash for /dev/hd0t177", "Copying hash for all images in /fs/images",
      "Copying pidin and audio arbitration viewer", "Copying interrogator log"}},
};

class ToolRecordsTest : public lt_test::DevLogUnitTest {
protected:
    static std::vector<std::string> Names(const json& list, const char* field)
    {
        std::vector<std::string> names;
        for (const json& entry : list)
            names.push_back(entry[field]);
        return names;
    }
    // Every regular file of the folder but run.json and the manifest, by path.
    static std::vector<std::string> FilesOf(const std::string& folder)
    {
        std::vector<std::string> files;
        for (const std::string& line :
             lt_test::Lines(lt_test::CommandOutput("cd '" + folder + "' && find . -type f | "
                                                   "sed 's|^\\./||' | LC_ALL=C sort"))) {
            const std::string path = line.substr(0, line.size() - 1);
            if (path != kRecordFile && path != kManifestFile)
                files.push_back(path);
        }
        return files;
    }
};

TEST_F(ToolRecordsTest, EveryToolRecordsItsRunAndSha256sumChecksItsFolder)
{
    // A prepared stick, whose fixed folder takes the interrogator log's copy.
    lt_test::MakeDirs(unit_.Path("/fs/usb0/Tolvanmere"));
    for (const ToolRecord& t : kTools) {
        SCOPED_TRACE(t.tool);
        const RunResult r = Run({t.tool, "/fs/usb0"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string folder = Folder(t.tool);
        ASSERT_NE(folder, "");
        EXPECT_EQ(lt_test::ManifestFailures(folder), "");
        const json record = lt_test::RunRecordOf(folder);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["tool"], t.tool);
        EXPECT_EQ(record["arguments"], json({t.tool, "/fs/usb0"}));
        EXPECT_EQ(record["folder"], folder.substr(folder.rfind('/') + 1));
        EXPECT_EQ(record["log"], t.log);
        EXPECT_EQ(record["log_destination"], t.log.is_null() ? "standard output" : "file");
        EXPECT_EQ(record["ending"], "completed");
        EXPECT_EQ(record["exit_status"], 0);
        EXPECT_EQ(record["esn"], "ABCD1234");
        EXPECT_EQ(Names(record["steps"], "name"), t.steps);
        EXPECT_EQ(Names(record["steps"], "outcome"),
                  std::vector<std::string>(t.steps.size(), "done"));
        EXPECT_EQ(Names(record["files"], "path"), FilesOf(folder));
        lt_test::RemoveTree(folder);
    }
}

TEST_F(ToolRecordsTest, AFullStickIsRecordedAsTheRunsEnd)
{
    // The screenshot overfills a stick of 1 MiB; the part written goes, and
    // leaves room for the record.
    const std::string stick = unit_.Path("/stick-out");
    lt_test::RunOptions options = InUnit();
    options.stick_size = "1048576";
    options.stick_out = stick;
    const RunResult r = Run({"fastdevlog", "/fs/usb0"}, options);
    EXPECT_EQ(r.status, 1);
    const std::string folder = stick + "/" + OutputFolder(stick, "fastdevlog");
    EXPECT_EQ(lt_test::ManifestFailures(folder), "");
    const json record = lt_test::RunRecordOf(folder);
    ASSERT_TRUE(record.is_object()) << ReadFile(folder + "/logtrawler.fastdev.log");
    EXPECT_EQ(record["ending"], "stick full");
    EXPECT_EQ(record["exit_status"], 1);
    EXPECT_EQ(record["lines"], json({"Abnormal Termination\n"}));
    const json& steps = record["steps"];
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0]["outcome"], "failed");
    EXPECT_EQ(steps[0]["lines"], json({"Error No = 28, Text = No space left on device\n"}));
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i]["outcome"], "skipped") << steps[i]["name"];
}

class AutoLogRecordTest : public lt_test::AutoLogUnitTest {};

TEST_F(AutoLogRecordTest, EachCycleIsRecordedAndAStopEndsTheRecord)
{
    UnitProcess sim(unit_, Sim({"serve"}), InUnit());
    UnitProcess tool(unit_, Tool({"autolog", "5"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    const std::string folder = unit_.Path("/fs/usb0/" + name);
    ASSERT_TRUE(Idle(name, 2)) << Log(name);

    json record = lt_test::RunRecordOf(folder);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["ending"], "running");
    EXPECT_TRUE(record["exit_status"].is_null());
    EXPECT_EQ(record["period"], 5);
    EXPECT_EQ(record["cycle_count"], 2);
    EXPECT_EQ(record["steps_cycle"], 2);
    EXPECT_EQ(record["steps"].back()["name"], "Redirecting the ls -al of /fs/images/tamo_cache");
    for (const json& cycle : record["cycles"])
        EXPECT_FALSE(cycle["ended"].is_null());

    kill(tool.CommandPid(), SIGTERM);
    const RunResult r = tool.Wait(60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Stop(sim).status, 0);
    record = lt_test::RunRecordOf(folder);
    EXPECT_EQ(record["ending"], "stopped by signal");
    EXPECT_EQ(record["signal"], SIGTERM);
    EXPECT_EQ(record["exit_status"], 0);
    // The background commands ended before the record: nothing changed since.
    EXPECT_EQ(lt_test::ManifestFailures(folder), "");
}

// A pulled stick takes the run's end with it: what the stick holds is the
// record of the last cycle before the pull, which says the run was still
// running.
TEST_F(AutoLogRecordTest, APulledStickKeepsTheRecordOfTheLastCycle)
{
    UnitProcess sim(unit_, Sim({"serve"}), InUnit());
    UnitProcess tool(unit_, Tool({"autolog", "5"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    ASSERT_TRUE(Idle(name, 1)) << Log(name);
    const std::string kept = unit_.Path("/fs/usb0/taken-to-the-desk");
    ASSERT_EQ(rename(unit_.Path("/fs/usb0/" + name).c_str(), kept.c_str()), 0);
    const RunResult r = tool.Wait(60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Stop(sim).status, 0);
    const json record = lt_test::RunRecordOf(kept);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["ending"], "running");
    EXPECT_EQ(record["cycle_count"], 1);
    EXPECT_FALSE(lt_test::Exists(unit_.Path("/fs/usb0/" + name)));
}

// Names a FAT stick would refuse and bytes that are no text: the record
// keeps them whole, and sha256sum finds them all.
TEST_F(ToolRecordsTest, NamesThatAreNoPlainTextAreRecordedWhole)
{
    const std::string odd = unit_.Path("/fs/rwdata/odd");
    const std::vector<std::string> names = {"line\nbreak.log", "back\\slash.log",
                                            "raw\xff\xfe.log", "<img src=x onerror=alert(1)>.log"};
    lt_test::MakeDirs(odd);
    for (const std::string& n : names)
        lt_test::WriteFile(odd + "/" + n, n);
    Configure("<copyfolder>/fs/rwdata/odd</copyfolder>");
    const RunResult r = Run({"fastdevlog", "/fs/usb0"});
    EXPECT_EQ(r.status, 0);
    const std::string folder = Folder("fastdevlog");
    EXPECT_EQ(lt_test::ManifestFailures(folder), "");
    const json record = lt_test::RunRecordOf(folder);
    ASSERT_TRUE(record.is_object());
    size_t found = 0;
    for (const json& f : record["files"]) {
        std::string path;
        ASSERT_TRUE(PathFromJson(f, &path));
        for (const std::string& n : names)
            found += path == "odd/" + n ? 1 : 0;
        if (path == "odd/raw\xff\xfe.log") {
            EXPECT_EQ(f["path_hex"], "6f64642f726177fffe2e6c6f67");
        }
    }
    EXPECT_EQ(found, names.size());
}

}  // namespace
