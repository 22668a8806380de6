// A full stick at every step. Each tool runs once on a roomy stick, which
// tells how much every step of its table writes; then once per step on a
// stick sized to fill up inside that step. Every run must end with the
// tool's termination line and status 1 at the first write of the utility's
// own that finds no room, and every file finished before that must be whole.
#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "support/record_check.h"
#include "unit_tree.h"

namespace {

using lt_test::ReadFile;
using lt_test::RunResult;

// The stick is a tmpfs: it hands out whole pages, and only to file data.
constexpr size_t kPage = 4096;

size_t Pages(size_t bytes)
{
    return (bytes + kPage - 1) / kPage;
}

// A file a step writes, under the output folder, and the unit file it is a
// copy of ("" for what the utility makes itself).
struct Written {
    std::string path;
    std::string source;
};

struct StickStep {
    std::string marker;          // text of the log line that opens the step
    std::vector<Written> files;  // in the order the step writes them
    bool own_write;              // written by the utility, not only by a command it runs
};

// A command the tool leaves running in the background, the step that
// starts it, and the stub's name in /tmp/stub-signals.log.
struct Background {
    size_t step;
    std::string stub;
};

struct StickTool {
    std::string tool;
    std::string log_file;  // empty: the log goes to standard output
    std::string termination;
    std::vector<StickStep> steps;
    std::vector<std::string> arguments = {"/fs/usb0"};
    std::vector<Background> background = {};
};

const char kInterrogatorLog[] = "/fs/rwdata/interrogator/InterrogatorLog.xml";

// The interrogator log goes into the output folder, then under the ESN into
// the stick's fixed folder beside it.
StickStep InterrogatorStep(const std::string& marker)
{
    return {marker,
            {{"Interrogator_Log.xml", kInterrogatorLog}, {"../Tolvanmere/Vaso_ABCD1234.xml", kInterrogatorLog}},
            true};
}

const StickStep kSnapshotStep = {"Copying pidin and audio arbitration viewer ",
                                 {{"pidin.log", ""}, {"AudioArbViewer.log", ""}, {"showMem.log", ""}},
                                 true};

// One run's stick as found afterwards.
struct Stick {
    RunResult run;
    std::string folder;  // host path of the output folder, "" when none
    std::string log;
    bool left_running = false;  // a process of the run outlived it
};

// What the roomy run wrote: each file's size, the pages each step's files
// take, and the pages of the log when the step begins.
struct Plan {
    Stick roomy;
    std::map<std::string, size_t> sizes;
    std::vector<size_t> pages, log_pages;
};

std::string WithoutStamps(const std::string& text)
{
    return std::regex_replace(text, std::regex("[0-9]{14}"), "<stamp>");
}

// The files under `folder` and its sibling Tolvanmere/, with their sizes.
void CollectFiles(const std::string& root, const std::string& prefix,
                  std::map<std::string, size_t>& files)
{
    for (const std::string& path : lt_test::WalkOrder(root)) {
        struct stat status;
        if (lstat((root + "/" + path).c_str(), &status) == 0)
            files[prefix + path] = static_cast<size_t>(status.st_size);
    }
}

std::map<std::string, size_t> StickFiles(const std::string& folder)
{
    std::map<std::string, size_t> files;
    CollectFiles(folder, "", files);
    CollectFiles(folder + "/../Tolvanmere", "../Tolvanmere/", files);
    return files;
}

// The step in which the run met the full stick: the last one whose opening
// line comes before the policy's line for ENOSPC; -1 when there is none.
int StepOfTheEnd(const StickTool& t, const std::string& log)
{
    const size_t end = log.find("DebugToolHandleIOError +\nError No = 28,");
    int step = -1;
    for (size_t i = 0; i < t.steps.size(); ++i) {
        const size_t at = log.find(t.steps[i].marker);
        if (at != std::string::npos && at < end)
            step = static_cast<int>(i);
    }
    return end == std::string::npos ? -1 : step;
}

// The step at which a stick filling up in step `k` ends the run: the first
// from `k` on whose writes are the utility's own (what a command writes fails
// in the command only).
size_t ExpectedEnd(const StickTool& t, size_t k)
{
    while (k < t.steps.size() && !t.steps[k].own_write)
        ++k;
    return k;
}

// The record is tried once after the stick filled: when there was room for
// it, it says how the run ended and matches every file it lists.
void ExpectTruthfulRecordIfAny(const std::string& folder)
{
    if (!lt_test::Exists(folder + "/MANIFEST.sha256"))
        return;
    EXPECT_EQ(lt_test::ManifestFailures(folder), "");
    const nlohmann::json record = lt_test::RunRecordOf(folder);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["ending"], "stick full");
    EXPECT_EQ(record["exit_status"], 1);
}

class FullStickTest : public lt_test::DevLogUnitTest {
protected:
    void SetUp() override
    {
        DevLogUnitTest::SetUp();
        // df reports the sandbox's mounts, which differ from run to run.
        Program("/bin/df", "echo 'Filesystem Size Used Avail Use% Mounted on'\n"
                           "echo 'usb0 1.0M 0 1.0M 0% /fs/usb0'\n");
        // The background commands write when they please, not at a step of
        // the tool's: here they only wait for their SIGTERM, and record it.
        const std::string quiet =
            "trap 'echo \"%s $$ SIGTERM\" >> /tmp/stub-signals.log; kill $! 2>/dev/null; exit 0' TERM\n"
            "while :; do sleep 1 & wait $!; done\n";
        Program("/tmp/CheckSystemResources", Format(quiet, "CheckSystemResources"));
        Program("/bin/sloginfo", "case \"$*\" in *-tw*) ;; *) exec /opt/unit/stubs/sloginfo \"$@\" ;; esac\n" +
                                     Format(quiet, "sloginfo"));
    }

    static std::string Format(const std::string& text, const std::string& value)
    {
        return text.substr(0, text.find("%s")) + value + text.substr(text.find("%s") + 2);
    }
    void Program(const std::string& unit_path, const std::string& body) const
    {
        lt_test::WriteFile(unit_.Path(unit_path), "#!/bin/sh\n" + body);
        chmod(unit_.Path(unit_path).c_str(), 0755);
    }

    // Runs the tool with its arguments on a stick of `pages` pages that
    // already holds the fixed folder, as an engineer's stick does. With no
    // pages the stick is the unit folder's own, roomy and in sight: autolog
    // is then stopped once its first cycle is over.
    Stick RunOnStick(const StickTool& t, size_t pages) const
    {
        lt_test::RemoveTree(unit_.Path("/tmp/stub-signals.log"));
        std::vector<std::string> argv = {"/bin/sh", "-c", "mkdir -p /fs/usb0/Tolvanmere && exec \"$@\"", "sh",
                                         lt_test::LogtrawlerPath(), t.tool};
        argv.insert(argv.end(), t.arguments.begin(), t.arguments.end());
        std::string stick = unit_.Path("/fs/usb0");
        lt_test::RunOptions options = InUnit();
        if (pages > 0) {
            stick = unit_.Path("/stick-" + t.tool + "-" + std::to_string(pages));
            options.stick_size = std::to_string(pages * kPage);
            options.stick_out = stick;
        }
        lt_test::UnitProcess process(unit_, argv, options);
        if (pages == 0 && t.tool == "autolog") {
            WaitFor([&] {
                const std::string name = OutputFolder(stick, t.tool);
                const std::string log = ReadFile(stick + "/" + name + "/" + t.log_file);
                return !name.empty() && log.find("Copy end\nBefore Queue call\n") != std::string::npos;
            });
            kill(process.CommandPid(), SIGTERM);
        }
        Stick s;
        s.run = process.Wait(120);
        // A stub's last sleep may outlast it by a moment.
        s.left_running = !WaitFor([&] { return !process.GroupAlive(); }, 10000);
        const std::string name = OutputFolder(stick, t.tool);
        s.folder = name.empty() ? name : stick + "/" + name;
        s.log = t.log_file.empty() ? s.run.out : ReadFile(s.folder + "/" + t.log_file);
        return s;
    }

    // The reference a finished file must equal: its unit source, or what
    // the roomy run wrote, time stamps aside.
    std::string Reference(const Plan& plan, const Written& w) const
    {
        return w.source.empty() ? WithoutStamps(ReadFile(plan.roomy.folder + "/" + w.path))
                                : ReadFile(unit_.Path(w.source));
    }

    // The unit files under `folder`, copied under `to`, in walk order.
    std::vector<Written> WalkedCopies(const std::string& folder, const std::string& to) const
    {
        std::vector<Written> copies;
        for (const std::string& name : lt_test::WalkOrder(unit_.Path(folder)))
            copies.push_back({to + name, folder + "/" + name});
        return copies;
    }

    // paramlog has no steps of its own lines: each configured copy, then
    // the dump, counts as one.
    StickTool ParamLog() const
    {
        StickTool t = {"paramlog", "", "Abnormal Termination\n", {}};
        std::vector<Written> copies = {{"vehicle.cfg", "/fs/rwdata/params/vehicle.cfg"}};
        for (const Written& w : WalkedCopies("/fs/rwdata/params/calibration", "calibration/"))
            copies.push_back(w);
        for (const Written& w : copies)
            t.steps.push_back({w.source + " ", {w}, true});
        t.steps.push_back({"CopyfromConfig -", {{"DPS", ""}}, true});
        return t;
    }

    StickTool InterLog() const
    {
        return {"interlog", "logtrawler.Interlog_utility.log", "Abnormal Termination\n",
                {InterrogatorStep("CopyInterrogatorLog +")}};
    }

    StickTool FastDevLog() const
    {
        return {"fastdevlog", "logtrawler.fastdev.log", "Abnormal Termination\n",
                {{"Capturing screen ", {{"screenshot.bmp", ""}}, true},
                 {"Copying DPS ", {{"DPS", ""}}, true},
                 {"Copying sloginfo ", {{"sloginfo.log", ""}}, false},
                 {"Copying df ", {{"df.log", ""}}, false},
                 {"Copying mmc_get_act ", {{"mmc_get_act.log", ""}}, false},
                 {"CopyfromConfig(", {{"vehicle.cfg", "/fs/rwdata/params/vehicle.cfg"}}, true},
                 kSnapshotStep,
                 InterrogatorStep("Copying Interrogator log ")}};
    }

    StickTool FullDevLog() const
    {
        std::vector<Written> image_hashes;
        for (const std::string& name : lt_test::WalkOrder(unit_.Path("/fs/images"))) {
            const size_t dot = name.rfind('.');
            if (name.find('/') == std::string::npos && dot != std::string::npos &&
                strcasecmp(name.c_str() + dot, ".img") == 0)
                image_hashes.push_back({name + ".hash", ""});
        }
        return {"fulldevlog", "logtrawler.fulldev.log", "Abnormal Terminaltion\n",
                {{"Copying screenshot ", {{"screenshot.bmp", ""}}, true},
                 {"CopyfromConfig(", WalkedCopies("/fs/rwdata/params", "params/"), true},
                 {"Copying DPS log ", {{"DPS", ""}}, true},
                 {"Copying sloginfo ", {{"sloginfo.log", ""}}, false},
                 {"Copying df ", {{"df.log", ""}}, false},
                 {"Copying mmc_get_act ", {{"mmc_get_act.log", ""}}, false},
                 {"Copying hash for IFS 1 and IFS 2 ", {{"IFS_1.hash", ""}, {"IFS_2.hash", ""}}, true},
                 {"Copying hash for MLO ", {{"MLO.hash", ""}}, true},
                 {"Copying UPDATE_PENDING ", {{"UPDATE_PENDING", ""}}, false},
                 {"Copying hash for /dev/hd0t178 ", {{"hd0t178.hash", ""}}, false},
                 {"Copying hash for /dev/hd0t177 ", {{"hd0t177.hash", ""}}, false},
                 {"Copying hash for all images in /fs/images ", image_hashes, false},
                 kSnapshotStep,
                 InterrogatorStep("Copying interrogator log ")}};
    }

    // The core dumps in the order of their folder; a compressed one is
    // tested by gzip, whose verdict lands in the copies' folder, first.
    std::vector<Written> CoreDumps() const
    {
        std::vector<Written> dumps;
        bool tested = false;
        for (const std::string& name : lt_test::WalkOrder(unit_.Path("/fs/rwdata/dumps"))) {
            if (name.find("core.gz") != std::string::npos && !tested)
                dumps.push_back({"dumps/gzipoutput.txt", ""});
            tested = tested || name.find("core.gz") != std::string::npos;
            dumps.push_back({"dumps/" + name, "/fs/rwdata/dumps/" + name});
        }
        return dumps;
    }

    // autolog's first cycle, with a period long enough for no second one.
    StickTool AutoLog() const
    {
        StickTool t = {"autolog", "logtrawler.autolog.log", "Abnormal Terminaltion\n",
                       {{"Copying screenshot ", {{"screenshot.bmp", ""}}, true},
                        {"CopyfromConfig(", {{"vehicle.cfg", "/fs/rwdata/params/vehicle.cfg"}}, true},
                        {"Copying /fs/rwdata/logs ", WalkedCopies("/fs/rwdata/logs", "logs/"), true},
                        {"Copying /fs/rwdata/dumps ", CoreDumps(), true},
                        {"Copying /fs/tmpfs/touch_screen_log.txt ",
                         {{"touch_screen_log.txt", "/fs/tmpfs/touch_screen_log.txt"}}, true},
                        {"Copying /fs/rwdata/keldlogs ", WalkedCopies("/fs/rwdata/keldlogs", "keldlogs/"), true},
                        {"Copying DPS log ", {{"DPS", ""}}, true},
                        {"Copying df ", {{"df.log", ""}}, false},
                        {"Copying pidin, audio arbitration viewer and showmem ",
                         {{"pidin.log", ""}, {"AudioArbViewer.log", ""}, {"showMem.log", ""}}, true},
                        {"Copying sloginfo ", {{"sloginfo.log", ""}}, false},
                        {"Copying checksystemresources ", {}, false},
                        InterrogatorStep("Copying interrogator log "),
                        {"Copying /fs/images/tamo_cache ", WalkedCopies("/fs/images/tamo_cache", "tamo_cache/"),
                         true}},
                       {"120", "/fs/usb0"},
                       {{9, "sloginfo"}, {10, "CheckSystemResources"}}};
        return t;
    }

    void MakePlan(const StickTool& t, Plan& plan) const;
    size_t ExpectFullStickInStep(const StickTool& t, const Plan& plan, size_t k, size_t into) const;
    void ExpectEveryStepFillsInTurn(const StickTool& t) const;
};

void FullStickTest::MakePlan(const StickTool& t, Plan& plan) const
{
    plan.roomy = RunOnStick(t, 0);
    ASSERT_EQ(plan.roomy.run.status, 0) << plan.roomy.run.out << plan.roomy.run.err;
    ASSERT_NE(plan.roomy.folder, "");
    plan.sizes = StickFiles(plan.roomy.folder);
    // The record comes after every step; what it holds is checked on its own.
    for (const std::string& name : lt_test::RecordNames())
        plan.sizes.erase(name);
    std::map<std::string, size_t> listed;
    if (!t.log_file.empty())
        listed[t.log_file] = plan.sizes[t.log_file];
    for (const StickStep& step : t.steps) {
        size_t pages = 0;
        for (const Written& w : step.files) {
            ASSERT_TRUE(plan.sizes.count(w.path)) << w.path;
            listed[w.path] = plan.sizes.at(w.path);
            pages += Pages(plan.sizes.at(w.path));
            if (!w.source.empty()) {
                EXPECT_EQ(ReadFile(plan.roomy.folder + "/" + w.path), Reference(plan, w)) << w.path;
            }
        }
        plan.pages.push_back(pages);
        const size_t at = plan.roomy.log.find(step.marker);
        ASSERT_NE(at, std::string::npos) << step.marker;
        plan.log_pages.push_back(t.log_file.empty() ? 0 : Pages(plan.roomy.log.find('\n', at) + 1));
    }
    ASSERT_EQ(listed, plan.sizes) << "the table names every file the tool writes";
}

// A run on a stick that fills once step `k` has written `into` pages;
// returns the stick's size in pages.
size_t FullStickTest::ExpectFullStickInStep(const StickTool& t, const Plan& plan, size_t k,
                                          size_t into) const
{
    size_t pages = plan.log_pages[k] + into;
    for (size_t j = 0; j < k; ++j)
        pages += plan.pages[j];
    SCOPED_TRACE(t.tool + ": a stick of " + std::to_string(pages) + " pages, full in step " +
                 std::to_string(k + 1) + " (" + t.steps[k].marker + ")");
    const Stick s = RunOnStick(t, pages);
    EXPECT_FALSE(s.run.timed_out);
    EXPECT_EQ(s.run.status, 1) << s.run.err;
    if (s.folder.empty()) {
        ADD_FAILURE() << "no output folder";
        return pages;
    }
    const size_t end = ExpectedEnd(t, k);
    EXPECT_EQ(StepOfTheEnd(t, s.log), static_cast<int>(end)) << s.log;
    // The commands started in the background before the end were sent
    // SIGTERM, and nothing of the run outlives it.
    std::string last = "DebugToolHandleIOError +\nError No = 28, Text = No space left on device\n" + t.termination;
    for (const Background& b : t.background) {
        EXPECT_EQ(Signalled(b.stub).empty(), b.step >= end) << b.stub;
        if (b.step < end)
            last += "Successfully terminated " + Signalled(b.stub);
    }
    EXPECT_EQ(s.log.substr(s.log.size() - std::min(s.log.size(), last.size())), last) << s.log;
    EXPECT_FALSE(s.left_running);

    // What was finished before the stick filled is whole; nothing is there
    // that a later step would write, nor more than the roomy run wrote.
    std::set<std::string> allowed;
    for (size_t j = 0; j <= end; ++j) {
        size_t written = 0;
        for (const Written& w : t.steps[j].files) {
            allowed.insert(w.path);
            written += Pages(plan.sizes.at(w.path));
            if (j < k || (j == k && written <= into)) {
                EXPECT_EQ(WithoutStamps(ReadFile(s.folder + "/" + w.path)), Reference(plan, w)) << w.path;
            }
        }
    }
    ExpectTruthfulRecordIfAny(s.folder);
    for (const auto& f : StickFiles(s.folder)) {
        if (f.first == t.log_file || lt_test::IsRecordName(f.first))
            continue;
        EXPECT_TRUE(allowed.count(f.first)) << f.first;
        EXPECT_LE(f.second, plan.sizes.count(f.first) ? plan.sizes.at(f.first) : 0) << f.first;
    }
    return pages;
}

void FullStickTest::ExpectEveryStepFillsInTurn(const StickTool& t) const
{
    Plan plan;
    MakePlan(t, plan);
    if (HasFatalFailure())
        return;
    std::string tried;
    for (size_t k = 0; k < t.steps.size(); ++k) {
        // No room at all once the step begins, and room for half of what
        // it writes. A stick has at least one page.
        for (size_t into : std::set<size_t>{0, plan.pages[k] / 2}) {
            const bool empty_stick = k == 0 && plan.log_pages[0] == 0 && into == 0;
            if (plan.pages[k] > 0 && !empty_stick)
                tried += " " + std::to_string(ExpectFullStickInStep(t, plan, k, into));
        }
    }
    printf("%s: sticks of%s pages of %zu bytes\n", t.tool.c_str(), tried.c_str(), kPage);
}

TEST_F(FullStickTest, ParamLogEndsAtEveryStep)
{
    ExpectEveryStepFillsInTurn(ParamLog());
}

TEST_F(FullStickTest, InterLogEndsAtEveryStep)
{
    ExpectEveryStepFillsInTurn(InterLog());
}

TEST_F(FullStickTest, FastDevLogEndsAtEveryStep)
{
    ExpectEveryStepFillsInTurn(FastDevLog());
}

TEST_F(FullStickTest, FullDevLogEndsAtEveryStep)
{
    ExpectEveryStepFillsInTurn(FullDevLog());
}

TEST_F(FullStickTest, AutoLogEndsAtEveryStepOfItsFirstCycle)
{
    ExpectEveryStepFillsInTurn(AutoLog());
}

}  // namespace
