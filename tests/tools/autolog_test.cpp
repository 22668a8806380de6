// autolog end to end: the utility in a unit sandbox over a unit laid out by
// the simulator, which plays the screenshot and USB update services and
// rotates the PAS debug logs. Each run ends one of the ways a run ends: the
// stick pulled, a full stick, SIGTERM.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autolog_unit.h"

namespace {

using lt_test::Count;
using lt_test::EndsWith;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunInUnit;
using lt_test::RunOptions;
using lt_test::RunResult;
using lt_test::UnitProcess;

class AutoLogTest : public lt_test::AutoLogUnitTest {
protected:
    // What the run's end writes once both background commands took their
    // SIGTERM, in the order the first cycle started them.
    std::string BackgroundCommandsStopped() const
    {
        EXPECT_TRUE(WaitFor([&] {
            return !Signalled("sloginfo").empty() && !Signalled("CheckSystemResources").empty();
        }));
        return "Successfully terminated " + Signalled("sloginfo") + "Successfully terminated " +
               Signalled("CheckSystemResources");
    }
};

TEST_F(AutoLogTest, APulledStickEndsTheRunAtTheNextCycleAndStopsTheBackgroundCommands)
{
    UnitProcess sim(unit_, Sim({"serve"}), InUnit());
    UnitProcess tool(unit_, Tool({"autolog", "5"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    ASSERT_TRUE(Idle(name, 1)) << Log(name);

    RunResult rotated = RunInUnit(unit_, Sim({"rotate"}), InUnit());
    EXPECT_EQ(rotated.status, 0) << rotated.out << rotated.err;
    // The rotation's messages come before the next tick.
    ASSERT_TRUE(Idle(name, 2)) << Log(name);
    const std::string log = Log(name);
    const size_t mirrored = log.find("The data.src /fs/rwdata/keldlogs/pas_debug.log\n"
                                     "The data.dest /fs/rwdata/keldlogs/pas_debug.log.0\n"
                                     "The dptr pas_debug.log.0\n");
    ASSERT_NE(mirrored, std::string::npos) << log;
    EXPECT_GT(mirrored, log.find("Copy end\n"));
    EXPECT_LT(mirrored, log.rfind("Copy start\n"));
    // The stick keeps the unit's names, each with the unit's content.
    const std::string unit_logs = unit_.Path("/fs/rwdata/keldlogs");
    const std::string stick_logs = unit_.Path("/fs/usb0/" + name + "/keldlogs");
    EXPECT_EQ(ListDir(stick_logs), ListDir(unit_logs));
    for (const char* file :
         {"pas_debug.log", "pas_debug.log.0", "pas_debug.log.1", "pas_debug.log.2", "pas_debug.log.3"})
        EXPECT_EQ(ReadFile(stick_logs + "/" + file), ReadFile(unit_logs + "/" + file)) << file;
    EXPECT_EQ(ReadFile(stick_logs + "/pas_debug.log"), "pas_debug.log started after a rotation\n");

    lt_test::RemoveTree(unit_.Path("/fs/usb0/" + name));
    RunResult r = tool.Wait(60);
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    // The log went with the folder: the end is on standard output, reached
    // by the first cycle after the stick went.
    EXPECT_TRUE(EndsWith(r.out, "Inside McReceive call\nEnding\n" + BackgroundCommandsStopped()))
        << r.out;
    EXPECT_EQ(Count(r.out, "Copy start\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("Entered to exit\nAutoLogErrorCallback +\n"), std::string::npos) << r.out;
    EXPECT_TRUE(WaitFor([&] { return !tool.GroupAlive(); }));
}

TEST_F(AutoLogTest, AFullStickEndsTheRunWithStatusOneAndStopsTheBackgroundCommands)
{
    // The package cache no longer fits once the rest of the first cycle is
    // on the stick, after the background commands have started. The log is
    // then still in its first page, so its last lines have room.
    lt_test::WriteFile(unit_.Path("/fs/images/tamo_cache/pkg_0002.bin"), std::string(2u << 20, 'p'));
    UnitProcess sim(unit_, Sim({"serve"}), InUnit());
    RunOptions options = InUnit();
    options.stick_size = std::to_string(3u << 20);
    options.stick_out = unit_.Path("/stick-out");
    RunResult r = RunInUnit(unit_, Tool({"autolog", "5"}), options);
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    const std::string name = OutputFolder(options.stick_out, "autolog");
    ASSERT_NE(name, "");
    const std::string log = ReadFile(options.stick_out + "/" + name + "/logtrawler.autolog.log");
    EXPECT_TRUE(EndsWith(log, "Error No = 28, Text = No space left on device\n"
                              "Abnormal Terminaltion\n" +
                                  BackgroundCommandsStopped()))
        << log;
    EXPECT_NE(log.find("Copying /fs/images/tamo_cache "), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Copy start\n"), 1u) << log;
}

TEST_F(AutoLogTest, SigtermEndsTheRunTheOrderlyWay)
{
    UnitProcess sim(unit_, Sim({"serve"}), InUnit());
    UnitProcess tool(unit_, Tool({"autolog", "5"}), InUnit());
    const std::string name = RunFolder("autolog");
    ASSERT_NE(name, "");
    ASSERT_TRUE(Idle(name, 1)) << Log(name);
    RunResult r = Stop(tool);
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    // The stop ends the task's wait for its next message at once.
    EXPECT_TRUE(EndsWith(Log(name), "Copy end\nBefore Queue call\nEnding\n" + BackgroundCommandsStopped()))
        << Log(name);
    EXPECT_EQ(Count(Log(name), "Copy start\n"), 1u);
    EXPECT_TRUE(WaitFor([&] { return !tool.GroupAlive(); }));
}

}  // namespace
