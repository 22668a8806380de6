// A stick pulled in the middle of a run: its output folder is removed from
// outside while the tool waits on a command it started or on a service.
// The one-shot tools carry on to their end without crashing, leave no
// process behind and write nothing anywhere else instead.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "support/record_check.h"
#include "unit_tree.h"

namespace {

using lt_test::Count;
using lt_test::Exists;
using lt_test::Lines;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunResult;
using lt_test::UnitProcess;

// A moment of a run: the tool is waiting on `program`, which stands in
// front of `real`.
struct Moment {
    std::string tool;
    std::string program;
    std::string real;
};

// Where each tool's run ends: the log file it names ("" when it logs to
// standard output) and its closing line.
struct Ending {
    std::string log_file;
    std::string closing;
};

Ending EndingOf(const std::string& tool)
{
    if (tool == "paramlog")
        return {"", "-1 = ParamLog() -\n"};
    if (tool == "interlog")
        return {"logtrawler.Interlog_utility.log", "InterrogatorLog() -\n"};
    if (tool == "fastdevlog")
        return {"logtrawler.fastdev.log", "FastDevLog() -\n"};
    return {"logtrawler.fulldev.log", "FullDevLog() -\n"};
}

class PulledStickTest : public lt_test::DevLogUnitTest {
protected:
    void SetUp() override
    {
        DevLogUnitTest::SetUp();
        // Compressed core dumps in the configured copy of a folder tree are
        // tested with gzip, one call each: a gate there holds the tree copy.
        lt_test::MakeDirs(unit_.Path("/fs/tmpfs/dumps"));
        AddDumps({"a.core.gz", "b.core.gz"});
        const std::string entries = "<copyfolder>/fs/tmpfs/dumps</copyfolder>";
        lt_test::WriteFile(unit_.Path("/tmp/util_config.xml"),
                           "<config><paramlog>" + entries + "</paramlog><fastdevlog>" + entries +
                               "</fastdevlog><fulldevlog>" + entries + "</fulldevlog><autolog>" + entries +
                               "</autolog></config>\n");
    }

    void AddDumps(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names)
            lt_test::WriteFile(unit_.Path("/fs/tmpfs/dumps/" + name), "not really compressed\n");
    }

    // Puts a gate in front of `program`: after letting `passes` calls
    // through, it says it is waiting, then waits for the test to open it.
    // The bound only keeps a broken run from hanging the suite.
    void Gate(const Moment& m, int passes = 0) const
    {
        const std::string path = unit_.Path("/bin/" + m.program);
        lt_test::WriteFile(path, "#!/bin/sh\n"
                                 "n=$(cat /tmp/gate.calls 2>/dev/null || echo 0)\n"
                                 "echo $((n + 1)) > /tmp/gate.calls\n"
                                 "[ \"$n\" -lt " + std::to_string(passes) + " ] && exec " + m.real + " \"$@\"\n"
                                 "touch /tmp/gate.waiting\n"
                                 "n=0\n"
                                 "while [ ! -e /tmp/gate.open ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                                 "exec " + m.real + " \"$@\"\n");
        chmod(path.c_str(), 0755);
    }

    void RemoveGate(const Moment& m) const
    {
        for (const std::string& path : {std::string("/tmp/gate.waiting"), std::string("/tmp/gate.open"),
                                        std::string("/tmp/gate.calls"), "/bin/" + m.program})
            lt_test::RemoveTree(unit_.Path(path));
    }

    std::map<std::string, std::string> Untouchable() const
    {
        return lt_test::Untouchable(unit_.dir(), {"gate."});
    }

    // Pulls the stick: its whole content goes at once, moved out of the
    // unit's sight before it is removed (removing it in place would race
    // with a run still writing into it).
    void Pull() const
    {
        const std::string gone = unit_.Path("/pulled");
        lt_test::MakeDirs(gone);
        for (const std::string& name : ListDir(unit_.Path("/fs/usb0")))
            EXPECT_EQ(rename(unit_.Path("/fs/usb0/" + name).c_str(), (gone + "/" + name).c_str()), 0) << name;
        lt_test::RemoveTree(gone);
    }

    void ExpectOrderlyEnd(const std::string& tool, UnitProcess& run,
                          const std::map<std::string, std::string>& before) const;
};

// The run ends by itself with status 0 and its closing line, last in its
// log or, where the log file went with the stick, on standard output.
// Nothing stays running, and nothing lands anywhere but in the output
// folder, which the interrogator log step makes anew.
void PulledStickTest::ExpectOrderlyEnd(const std::string& tool, UnitProcess& run,
                                       const std::map<std::string, std::string>& before) const
{
    const RunResult r = run.Wait(120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(run.GroupAlive());
    const Ending ending = EndingOf(tool);
    const std::string folder = OutputFolder(unit_.Path("/fs/usb0"), tool);
    const std::string log =
        ending.log_file.empty() || folder.empty()
            ? r.out
            : ReadFile(unit_.Path("/fs/usb0/" + folder + "/" + ending.log_file));
    ASSERT_FALSE(Lines(log).empty()) << r.out;
    EXPECT_EQ(Lines(log).back(), ending.closing) << r.out << "\n" << log;
    for (const std::string& path : lt_test::WalkOrder(unit_.Path("/fs/usb0"))) {
        const std::string name = path.substr(path.find('/') + 1);
        EXPECT_TRUE(path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                    (name == ending.log_file || name == "Interrogator_Log.xml" ||
                     lt_test::IsRecordName(name)))
            << path;
    }
    EXPECT_EQ(lt_test::Changed(before, Untouchable()), std::vector<std::string>{});
}

TEST_F(PulledStickTest, OneShotToolsFinishWhileACommandTheyStartedRuns)
{
    const std::vector<Moment> moments = {
        {"paramlog", "gzip", "/usr/bin/gzip"},
        {"fastdevlog", "sloginfo", "/opt/unit/stubs/sloginfo"},
        {"fastdevlog", "gzip", "/usr/bin/gzip"},
        {"fastdevlog", "pidin", "/opt/unit/stubs/pidin"},
        {"fulldevlog", "gzip", "/usr/bin/gzip"},
        {"fulldevlog", "df", "/usr/bin/df"},
        {"fulldevlog", "dd", "/usr/bin/dd"},
        {"fulldevlog", "pidin", "/opt/unit/stubs/pidin"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.tool + " pulled while " + m.program + " runs");
        Pull();
        Gate(m);
        const std::map<std::string, std::string> before = Untouchable();
        UnitProcess run(unit_, Tool({m.tool, "/fs/usb0"}), InUnit());
        ASSERT_TRUE(WaitFor([&] { return Exists(unit_.Path("/tmp/gate.waiting")); }));
        Pull();
        lt_test::WriteFile(unit_.Path("/tmp/gate.open"), "");
        ExpectOrderlyEnd(m.tool, run, before);
        RemoveGate(m);
    }
}

// The update service answers only once the stick is gone.
TEST_F(PulledStickTest, InterLogFinishesWhileItWaitsForTheUpdateService)
{
    kill(sim_->CommandPid(), SIGTERM);
    sim_->Wait(60);
    const std::map<std::string, std::string> before = Untouchable();
    UnitProcess run(unit_, Tool({"interlog", "/fs/usb0"}), InUnit());
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& name : lt_test::ListDir(unit_.Path("/tmp/qxmc/USBUPDT_MID"))) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0)
                return true;
        }
        return false;
    }));
    Pull();
    sim_.reset(new UnitProcess(unit_, Sim({"serve", "--no-screenshot"}), InUnit()));
    ExpectOrderlyEnd("interlog", run, before);
}

// autolog with a period of 5 seconds on the first stick.
class PulledAutoLogTest : public PulledStickTest {
protected:
    std::string Log(const std::string& name) const
    {
        return ReadFile(unit_.Path("/fs/usb0/" + name + "/logtrawler.autolog.log"));
    }
    // Waits until `cycles` cycles have ended.
    bool CyclesEnded(const std::string& name, size_t cycles) const
    {
        return WaitFor([&] { return Count(Log(name), "Copy end\n") >= cycles; });
    }
    // Waits at the gate, pulls the stick, opens the gate.
    void PullAtGate() const
    {
        ASSERT_TRUE(WaitFor([&] { return Exists(unit_.Path("/tmp/gate.waiting")); }));
        Pull();
        lt_test::WriteFile(unit_.Path("/tmp/gate.open"), "");
    }

    void ExpectEnding(UnitProcess& run, bool background_started) const;
};

// The run ends with "Ending" and status 0 at the latest one period after the
// pull (one more cycle started at most), its background commands took
// their SIGTERM, and nothing of the run is left. The log went with the
// stick, so its end is on standard output.
void PulledAutoLogTest::ExpectEnding(UnitProcess& run, bool background_started) const
{
    const RunResult r = run.Wait(120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    // A stub notes its SIGTERM in its own time, which may come after the
    // utility has ended: its record is complete once it is gone.
    EXPECT_TRUE(WaitFor([&] { return !run.GroupAlive(); }, 10000));
    EXPECT_LE(Count(r.out, "Copy start\n"), 1u) << r.out;
    std::string ending = "Inside McReceive call\nEnding\n";
    for (const char* stub : {"sloginfo", "CheckSystemResources"}) {
        const std::string pid = Signalled(stub);
        EXPECT_EQ(pid.empty(), !background_started) << stub;
        if (background_started)
            ending += "Successfully terminated " + pid;
    }
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), ending.size())), ending) << r.out;
}

// gzip lets the first dump of the configured tree copy through and holds
// the second.
TEST_F(PulledAutoLogTest, PulledDuringTheFirstTreeCopyTheRunEndsBeforeItStartsAnything)
{
    Gate({"autolog", "gzip", "/usr/bin/gzip"}, 1);
    UnitProcess run(unit_, Tool({"autolog", "5", "/fs/usb0"}), InUnit());
    PullAtGate();
    ExpectEnding(run, false);
}

// The first cycle tests the two dumps of the configured tree and the one of
// the unit's dump folder; then two new dumps come, and the second cycle's
// tree copy is held at the second of them.
TEST_F(PulledAutoLogTest, PulledDuringALaterTreeCopyTheRunEndsAndStopsTheBackgroundCommands)
{
    Gate({"autolog", "gzip", "/usr/bin/gzip"}, 4);
    UnitProcess run(unit_, Tool({"autolog", "5", "/fs/usb0"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    ASSERT_TRUE(CyclesEnded(name, 1)) << Log(name);
    AddDumps({"c.core.gz", "d.core.gz"});
    ASSERT_TRUE(WaitFor([&] { return Exists(unit_.Path("/tmp/gate.waiting")); }));
    EXPECT_EQ(Count(Log(name), "Copy start\n"), 2u);
    PullAtGate();
    ExpectEnding(run, true);
}

TEST_F(PulledAutoLogTest, PulledWhileACommandOfALaterCycleRunsTheRunEndsAtTheNextCycle)
{
    // df of the first cycle goes through, the second cycle's is held.
    Gate({"autolog", "df", "/usr/bin/df"}, 1);
    UnitProcess run(unit_, Tool({"autolog", "5", "/fs/usb0"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    ASSERT_TRUE(WaitFor([&] { return Exists(unit_.Path("/tmp/gate.waiting")); }));
    EXPECT_EQ(Count(Log(name), "Copy start\n"), 2u);
    PullAtGate();
    ExpectEnding(run, true);
}

}  // namespace
