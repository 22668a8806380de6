/*
 * Tests the run record from the outside. It checks how log lines are classed (progress, failure,
 * timeout or run end) and what run.json, its manifest and index.html hold afterwards.
 * RunRecordTest prepares kFolder, records a fixed command line and notes an empty ESN before each
 * test, and resets the record after it. Tests begin a record, plan and run steps whose lines pass
 * through UtilLog, and write a running or final record, which Record reads back as JSON. Further
 * cases cover endings, long autolog runs, a full stick, other write errors, links under the
 * record's names, and runs that have no folder.
 */
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/unit_identity.h"
#include "frame/util_log.h"
#include "record/failure_lines.h"
#include "record/run_record.h"
#include "support/record_check.h"
#include "support/unit_env.h"

namespace {

using lt_test::Count;
using lt_test::Exists;
using lt_test::ReadFile;
using nlohmann::json;

const char kFolder[] = "/fs/usb0/fastdevlog_20261213101010";

TEST(FailureLinesTest, TellsFailureLinesFromProgress)
{
    const struct {
        const char* line;
        LineKind kind;
    } cases[] = {
        {"Copying df 20261213101010 +\n", LineKind::kProgress},
        {"CopyfromConfig -\n", LineKind::kProgress},
        {"The file /fs/usb0/Tolvanmere/Vaso_A.xml is deleted\n", LineKind::kProgress},
        {"Command_Execute failed for df -h\n", LineKind::kFailure},
        {"Error No = 28, Text = No space left on device\n", LineKind::kFailure},
        {"Error : Failed to read DPS  - eCCPUSecKey1 \n", LineKind::kFailure},
        {"DebugUtilCopyFile Write()ERROR: No space left on device \n", LineKind::kFailure},
        {"Failed to create screenshot", LineKind::kFailure},
        {"No reply from SS_PLM\n", LineKind::kFailure},
        {"Interrogator log generation unsuccessful\n", LineKind::kFailure},
        {"File : /fs/rwdata/logs/fifo, Mode : 4480 not copied\n", LineKind::kFailure},
        {"File : /fs/usb0/Tolvanmere/Vaso_A.xml, Mode : 41471 not replaced\n", LineKind::kFailure},
        {"Tolvanmere is not a folder on the stick, copy skipped\n", LineKind::kFailure},
        {"Process 42 did not end, killed\n", LineKind::kFailure},
        {"Process list taken\n", LineKind::kProgress},
        {" Entered to exit\n", LineKind::kFailure},  // after the mount path line's blank
        {"Command df stopped after 30 s\n", LineKind::kTimedOut},
        {"Command list follows\n", LineKind::kProgress},
        {"Abnormal Termination\n", LineKind::kEndsRun},
        {"Abnormal Terminaltion\n", LineKind::kEndsRun},
        {"Stopped by signal 15\n", LineKind::kEndsRun},
    };
    // Lines are classed with or without their trailing newline, as the screenshot case shows. The
    // abnormal-end line is accepted in both forms.
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyLogLine(c.line), c.kind) << c.line;
}

class RunRecordTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        lt_test::PrepareRecordedRun(kFolder);
        // The program name comes first, then the tool and its argument. The record's arguments
        // keep only the two after the program name.
        char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>("fastdevlog"),
                        const_cast<char*>("/fs/usb0")};
        RecordCommandLine(3, argv);
        // An empty ESN is noted so that each test starts without the ESN another test set.
        NoteUnitEsn("");
    }
    void TearDown() override { ResetRunRecord(); }

    // Record parses run.json in kFolder, and Log reads the run's log file, t.log.
    static json Record() { return lt_test::RunRecordOf(kFolder); }
    static std::string Log() { return ReadFile(std::string(kFolder) + "/t.log"); }

    // A line logged between the start and end of a step is tied to that step. This is how a step
    // gets its failure lines and its outcome.
    static void Step(const char* name, const std::vector<const char*>& lines)
    {
        RecordStepStarted(name);
        for (const char* line : lines)
            UtilLog("%s", line);
        RecordStepEnded();
    }
};

TEST_F(RunRecordTest, TheRecordSaysWhatTheRunDidAndItsManifestChecks)
{
    // The four planned steps end done, failed, timed out and skipped: df logs a failure line,
    // sloginfo logs a stopped-after line, and DPS never starts.
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    NoteUnitEsn("ABCD1234");
    for (const char* name : {"Capturing screen", "Copying df", "Copying sloginfo", "Copying DPS"})
        RecordPlannedStep(name);
    Step("Capturing screen", {"Capturing screen 20261213101010 +\n"});
    Step("Copying df", {"Command_Execute failed for df -h\n", "Copying df 20261213101010 -\n"});
    Step("Copying sloginfo", {"Command sloginfo stopped after 60 s\n"});
    // A failure on another thread belongs to no step.
    std::thread([] { UtilLog("Invalid VIN received\n"); }).join();
    // A file of the run's own, besides the log, so that files must list it.
    lt_test::WriteFile(std::string(kFolder) + "/df.log", "Filesystem\n");
    WriteFinalRecord(RunEnding::kCompleted, 0, false);

    const json r = Record();
    ASSERT_TRUE(r.is_object()) << ReadFile(std::string(kFolder) + "/run.json");
    EXPECT_EQ(r["format"], 1);
    EXPECT_EQ(r["program"], "logtrawler");
    EXPECT_EQ(r["version"], LT_VERSION);
    EXPECT_EQ(r["tool"], "fastdevlog");
    // arguments leaves out argv[0], and folder holds the folder's own name, not its path.
    EXPECT_EQ(r["arguments"], json({"fastdevlog", "/fs/usb0"}));
    EXPECT_EQ(r["folder"], "fastdevlog_20261213101010");
    EXPECT_EQ(r["log"], "t.log");
    EXPECT_EQ(r["log_destination"], "file");
    EXPECT_EQ(r["ending"], "completed");
    EXPECT_EQ(r["exit_status"], 0);
    EXPECT_TRUE(r["signal"].is_null());
    // vin stays null because nothing noted one; esn is the value noted after BeginRunRecord.
    EXPECT_TRUE(r["vin"].is_null());
    EXPECT_EQ(r["esn"], "ABCD1234");
    EXPECT_LE(r["started"].get<std::string>(), r["ended"].get<std::string>());
    EXPECT_EQ(r["started"].get<std::string>().size(), 24u);  // 2026-12-13T10:10:10.123Z
    // Only the other thread's failure line is kept at the top level. Progress lines are dropped,
    // and a step's failure lines stay with that step.
    EXPECT_EQ(r["lines"], json({"Invalid VIN received\n"}));

    const json& steps = r["steps"];
    ASSERT_EQ(steps.size(), 4u);
    const std::vector<std::string> outcomes = {"done", "failed", "timed out", "skipped"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(steps[i]["outcome"], outcomes[i]) << steps[i]["name"];
    // A step keeps only its failure and timeout lines; df's progress line is not kept.
    EXPECT_EQ(steps[1]["lines"], json({"Command_Execute failed for df -h\n"}));
    EXPECT_EQ(steps[2]["lines"], json({"Command sloginfo stopped after 60 s\n"}));
    // A step that never started has null start and end times.
    EXPECT_TRUE(steps[3]["started"].is_null());
    EXPECT_TRUE(steps[3]["ended"].is_null());

    // Every file but the record's own two, each with its size.
    std::vector<std::string> paths;
    for (const json& f : r["files"])
        paths.push_back(f["path"]);
    // Paths come in sorted order, with run.json and the manifest left out; index.html is listed
    // with its size.
    EXPECT_EQ(paths, (std::vector<std::string>{"df.log", "index.html", "t.log"}));
    EXPECT_EQ(r["files"][2]["size"], Log().size());
    EXPECT_EQ(r["files"][1]["size"], ReadFile(std::string(kFolder) + "/index.html").size());
    EXPECT_EQ(lt_test::ManifestFailures(kFolder), "");
    // The manifest has four lines, one more than files lists.
    EXPECT_EQ(Count(ReadFile(std::string(kFolder) + "/MANIFEST.sha256"), "\n"), 4u);
    // No temporary file is left beside the record.
    EXPECT_FALSE(Exists(std::string(kFolder) + "/.run.json.tmp"));
}

TEST_F(RunRecordTest, HowTheRunEndedIsWhatItsNotesSay)
{
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    NoteRunEnding(RunEnding::kStoppedBySignal, 15);
    NoteRunEnding(RunEnding::kStickPulled);  // the first note counts
    WriteFinalRecord(RunEnding::kCompleted, 143, false);
    EXPECT_EQ(Record()["ending"], "stopped by signal");
    EXPECT_EQ(Record()["signal"], 15);
    EXPECT_EQ(Record()["exit_status"], 143);
    // A full stick is known for sure where it is caught.
    WriteFinalRecord(RunEnding::kStickFull, 1, false);
    EXPECT_EQ(Record()["ending"], "stick full");

    // The record is reset, so a second run can begin in the same folder.
    ResetRunRecord();
    BeginRunRecord("interlog", kFolder, "t.log");
    UtilLog("Entered to exit\n");  // the policy found the folder unwritable
    WriteFinalRecord(RunEnding::kCompleted, 0, false);
    // That line turns the kCompleted passed in into "stick pulled".
    EXPECT_EQ(Record()["ending"], "stick pulled");
}

TEST_F(RunRecordTest, AutoLogRecordsItsCyclesWhileItRuns)
{
    // Two cycles, the first with a failing step and a log rotation between the two, then a record
    // written while the run is still going.
    BeginRunRecord("autolog", kFolder, "t.log");
    RecordPeriod(5);
    RecordCycleStarted();
    RecordPlannedStep("Copying df");
    Step("Copying df", {"Command_Execute failed for df -h\n"});
    RecordCycleEnded();
    RecordRotation("pas_debug.log", "pas_debug.log.0");
    RecordCycleStarted();
    RecordPlannedStep("Copying df");
    RecordPlannedStep("Redirecting the ls -al of /fs/images/tamo_cache");
    Step("Copying df", {});
    RecordCycleEnded();
    WriteRunningRecord();

    const json r = Record();
    // A record written mid-run says "running" and has no exit status yet.
    EXPECT_EQ(r["ending"], "running");
    EXPECT_TRUE(r["exit_status"].is_null());
    EXPECT_EQ(r["period"], 5);
    EXPECT_EQ(r["cycle_count"], 2);
    EXPECT_EQ(r["steps_cycle"], 2);
    ASSERT_EQ(r["cycles"].size(), 2u);
    EXPECT_EQ(r["cycles"][0]["failed"], json({"Copying df"}));
    // The second cycle's df step logged nothing, so it is done and no step of that cycle failed.
    EXPECT_EQ(r["cycles"][1]["failed"], json::array());
    EXPECT_FALSE(r["cycles"][1]["ended"].is_null());
    ASSERT_EQ(r["steps"].size(), 2u);  // the latest cycle's
    EXPECT_EQ(r["steps"][0]["outcome"], "done");
    // The ls step was planned but never started, so it is skipped.
    EXPECT_EQ(r["steps"][1]["outcome"], "skipped");
    ASSERT_EQ(r["rotations"].size(), 1u);
    EXPECT_EQ(r["rotations"][0]["from"], "pas_debug.log");
    EXPECT_EQ(r["rotations"][0]["to"], "pas_debug.log.0");
    EXPECT_EQ(lt_test::ManifestFailures(kFolder), "");
}

// A long run: every cycle stays in run.json, the one still running among
// them; the page counts them all while it is handed only those it shows.
TEST_F(RunRecordTest, ALongAutoLogRunKeepsEveryCycleAndThePageCountsThemAll)
{
    BeginRunRecord("autolog", kFolder, "t.log");
    RecordPeriod(5);
    const int cycles = 300;
    for (int i = 1; i <= cycles; ++i) {
        RecordCycleStarted();
        RecordPlannedStep("Copying df");
        // The first 70 fail: the 50 latest of them lie before the 120 latest cycles.
        Step("Copying df", {i <= 70 ? "Command_Execute failed for df -h\n" : "Copy start\n"});
        // The last cycle is never ended, so only the final entry in cycles has a null end.
        if (i < cycles)
            RecordCycleEnded();
        // The record is written after cycles 100, 200 and 300 only, yet the record read at the end
        // must still hold all 300 cycles.
        if (i % 100 == 0 || i == cycles)
            WriteRunningRecord();
    }

    const json r = Record();
    EXPECT_EQ(r["cycle_count"], cycles);
    ASSERT_EQ(r["cycles"].size(), static_cast<size_t>(cycles));
    for (int i = 0; i < cycles; ++i) {
        const json& cycle = r["cycles"][static_cast<size_t>(i)];
        EXPECT_EQ(cycle["number"], i + 1);
        EXPECT_EQ(cycle["failed"], i < 70 ? json({"Copying df"}) : json::array());
        EXPECT_EQ(cycle["ended"].is_null(), i == cycles - 1);
    }
    const std::string page = ReadFile(std::string(kFolder) + "/index.html");
    // The summary counts all 300 cycles and all 70 failed ones.
    EXPECT_NE(page.find("300 cycles begun, one every 5 s; 70 with failed steps"), std::string::npos);
    EXPECT_EQ(lt_test::ManifestFailures(kFolder), "");
}

TEST_F(RunRecordTest, AFullStickWhileWritingTheRecordGoesToThePolicy)
{
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    UtilLog("FastDevLog() -\n");
    // FillUp leaves /fs/usb0 with no free space, so writing the record fails with ENOSPC.
    const std::string filler = lt_test::FillUp("/fs/usb0");
    const std::string before = Log();
    // The full stick is thrown to the caller as the errno int. WriteFinalRecord does not return as
    // if the run could go on.
    try {
        WriteFinalRecord(RunEnding::kCompleted, 0, false);
        ADD_FAILURE() << "the run went on";
    } catch (int error) {
        EXPECT_EQ(error, ENOSPC);
    }
    // Before it throws, the I/O error handler's entry line and the errno line are logged.
    EXPECT_EQ(Log().substr(before.size()),
              "DebugToolHandleIOError +\nError No = 28, Text = No space left on device\n");
    // Tried once more after the run's end, a failure is not even logged.
    const std::string after = Log();
    WriteFinalRecord(RunEnding::kStickFull, 1, true);
    EXPECT_EQ(Log(), after);
    // Neither the record's files nor their temporaries remain on the full stick.
    for (const char* name : {"index.html", "run.json", "MANIFEST.sha256", ".index.html.tmp",
                             ".run.json.tmp", ".MANIFEST.sha256.tmp"})
        EXPECT_FALSE(Exists(std::string(kFolder) + "/" + name)) << name;
}

TEST_F(RunRecordTest, AnyOtherFailureIsOneLineAndTheRunGoesOn)
{
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    // A folder in the record's place cannot be replaced by a file.
    lt_test::MakeDirs(std::string(kFolder) + "/run.json/held");
    const std::string before = Log();
    WriteFinalRecord(RunEnding::kCompleted, 0, false);
    // The failure is logged as one fixed line followed by the system's error text, and the run
    // goes on.
    EXPECT_EQ(Log().substr(before.size()), "Run record not written: Is a directory\n");
    EXPECT_FALSE(Exists(std::string(kFolder) + "/.run.json.tmp"));
}

// Links the stick holds under the record's names and its temporary names,
// to unit files and to unit paths where nothing is: the record replaces
// them with files of its own and writes nothing where they lead.
TEST_F(RunRecordTest, TheRecordIsWrittenOverLinksUnderItsNamesAndNeverThroughThem)
{
    lt_test::MakeDirs("/fs/rwdata/victim");
    const std::vector<std::string> names = {"index.html", "run.json", "MANIFEST.sha256",
                                            ".index.html.tmp", ".run.json.tmp", ".MANIFEST.sha256.tmp"};
    // Links at even indexes point to files that exist; links at odd indexes point to nothing. Each
    // link sits in kFolder under a record name.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string target = "/fs/rwdata/victim/" + names[i];
        if (i % 2 == 0)
            lt_test::WriteFile(target, "unit " + names[i]);
        ASSERT_EQ(symlink(target.c_str(), (std::string(kFolder) + "/" + names[i]).c_str()), 0);
    }
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    UtilLog("FastDevLog() -\n");
    WriteFinalRecord(RunEnding::kCompleted, 0, false);

    // victim holds only the three targets it was given: nothing was created where the dangling
    // links point.
    EXPECT_EQ(lt_test::ListDir("/fs/rwdata/victim"),
              (std::vector<std::string>{".run.json.tmp", "MANIFEST.sha256", "index.html"}));
    for (size_t i = 0; i < names.size(); i += 2)
        EXPECT_EQ(ReadFile("/fs/rwdata/victim/" + names[i]), "unit " + names[i]);
    // The record's three names are now regular files in the folder, not links.
    for (const char* name : {"index.html", "run.json", "MANIFEST.sha256"}) {
        struct stat status;
        ASSERT_EQ(lstat((std::string(kFolder) + "/" + name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    }
    EXPECT_EQ(Record()["ending"], "completed");
    EXPECT_EQ(lt_test::ManifestFailures(kFolder), "");
    // The temporary links are gone as well, leaving only the record's files and the log.
    EXPECT_EQ(lt_test::ListDir(kFolder), (std::vector<std::string>{"MANIFEST.sha256", "index.html",
                                                                   "run.json", "t.log"}));
}

TEST_F(RunRecordTest, NoRecordWithoutAFolderTheRunMade)
{
    // No folder begun: nothing is written anywhere.
    WriteFinalRecord(RunEnding::kCompleted, 0, false);
    // The folder holds nothing: without a begun run no record is written.
    EXPECT_EQ(lt_test::ListDir(kFolder), std::vector<std::string>{});
    // A folder gone with the stick: nothing to write into, nothing to say.
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    lt_test::RemoveTree(kFolder);
    // When the folder is gone, nothing is printed and the folder is not made again.
    EXPECT_EQ(lt_test::CaptureStdout([] { WriteFinalRecord(RunEnding::kCompleted, 0, false); }), "");
    EXPECT_FALSE(Exists(kFolder));
}

}  // namespace
