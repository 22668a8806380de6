// interlog end to end: the utility in a unit sandbox over a unit laid out
// by the simulator, which plays the USB update service and the CAN shadow
// service's VIN.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "laid_out_unit.h"
#include "support/record_check.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunInUnit;
using lt_test::RunOptions;
using lt_test::RunResult;
using lt_test::UnitProcess;

// Published only by the second test; it then appears as the suffix of the copy's name.
const char kVin[] = "1HGCM82633A004352";
// The XML file inside the unit that the tests read through Generated() and compare each copy
// against.
const char kGenerated[] = "/fs/rwdata/interrogator/InterrogatorLog.xml";

class InterLogTest : public lt_test::LaidOutUnitTest {
protected:
    // The stick folder is made only after the base SetUp has laid out the unit.
    void SetUp() override
    {
        LaidOutUnitTest::SetUp();
        // Fixed is virtual, and SetUp runs on the fully built fixture, so the second-stick
        // subclass gets its folder on usb1.
        lt_test::MakeDirs(Fixed());
    }
    virtual std::string Fixed() const { return unit_.Path("/fs/usb0/Tolvanmere"); }

    // Copies left by earlier runs.
    void Keep(const std::vector<std::string>& names) const
    {
        // Content "old <name>" differs from the generated log, so a kept file is never mistaken
        // for a fresh copy.
        for (const std::string& name : names)
            lt_test::WriteFile(Fixed() + "/" + name, "old " + name);
    }
    // What a run on the first stick prints before its log file is named.
    static std::string FolderLines(const std::string& name)
    {
        return "g_usboutputpath = /fs/usb0/" + name + "\np_szPath : /fs/usb0/" + name + "\n";
    }
    std::string Generated() const { return ReadFile(unit_.Path(kGenerated)); }
};

TEST_F(InterLogTest, WithoutAVinTheCopyIsNamedAfterTheEsnAndReplacesTheVinNamedOnes)
{
    // With no VIN published the tool logs an empty VIN and replaces the VIN-named copy that has
    // this ESN. The ".XML" name and the other ESN's files are left alone, as the listing at 280
    // expects.
    Keep({"Vaso_ABCD1234_2T1BR32E.xml", "Vaso_ABCD1234_.XML", "Vaso_WXYZ9876_2T1BR32E.xml",
          "Vaso_WXYZ9876.xml"});
    // The simulator serves before the tool starts, so the update service's reply is there when the
    // tool asks.
    UnitProcess sim(unit_, Sim({"serve", "--no-screenshot"}), InUnit());
    RunResult r = RunInUnit(unit_, Tool({"interlog"}), InUnit());
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string name = OutputFolder(unit_.Path("/fs/usb0"), "interlog");
    ASSERT_NE(name, "");
    EXPECT_EQ(r.out, FolderLines(name));
    const std::string folder = unit_.Path("/fs/usb0/" + name);
    EXPECT_EQ(ListDir(folder),
              lt_test::WithRecord({"Interrogator_Log.xml", "logtrawler.Interlog_utility.log"}));
    ASSERT_NE(Generated(), "");
    EXPECT_EQ(ReadFile(folder + "/Interrogator_Log.xml"), Generated());
    EXPECT_EQ(ReadFile(folder + "/logtrawler.Interlog_utility.log"),
              "InterrogatorLog() +\n"
              "CopyInterrogatorLog +\n"
              "The esn is ABCD1234\n"
              "The VIN number is \n"
              "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234_2T1BR32E.xml is deleted\n"
              "CopyInterrogatorLog -\n"
              "InterrogatorLog() -\n");
    EXPECT_EQ(ListDir(Fixed()), (std::vector<std::string>{"Vaso_ABCD1234.xml", "Vaso_ABCD1234_.XML",
                                                          "Vaso_WXYZ9876.xml", "Vaso_WXYZ9876_2T1BR32E.xml"}));
    EXPECT_EQ(ReadFile(Fixed() + "/Vaso_ABCD1234.xml"), Generated());
}

// Linux lists one entry per thread under /proc/<pid>/task.
size_t Threads(pid_t pid)
{
    return ListDir("/proc/" + std::to_string(pid) + "/task").size();
}

bool RequestWaiting(const std::string& queue)
{
    for (const std::string& name : ListDir(queue)) {
        // The size check needs a name longer than ".msg" itself.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0)
            return true;
    }
    return false;
}

// The VIN is published while the utility waits for the update service, and
// the service answers only once the VIN thread has stored it and ended.
TEST_F(InterLogTest, AVinThatCameBeforeTheReplyNamesTheCopyWithTheEsn)
{
    Keep({"Vaso_ABCD1234.xml", "Vaso_ABCD1234_2T1BR32E.xml", "Vaso_WXYZ9876.xml"});
    // Started without the simulator, so its request to the update service waits unanswered.
    UnitProcess tool(unit_, Tool({"interlog"}), InUnit());
    const pid_t pid = tool.CommandPid();
    ASSERT_GT(pid, 0);
    const std::string subscription =
        unit_.Path("/tmp/qxmc/QX_NPPService/subscriptions/CANShadow%2FVIN/vin_queue");
    // The VIN subscription queue must exist and the request must be pending before the VIN is
    // published, which sets the order this test relies on.
    ASSERT_TRUE(WaitFor([&] {
        return Exists(subscription) && RequestWaiting(unit_.Path("/tmp/qxmc/USBUPDT_MID"));
    }));
    // Counted before publishing; one thread fewer at 315 shows the VIN thread has stored the VIN
    // and ended.
    const size_t threads = Threads(pid);
    RunResult published = RunInUnit(unit_, Sim({"publish-vin", kVin}), InUnit());
    EXPECT_EQ(published.out, "unitsim: CANShadow/VIN: published to 1 queues\n");
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == threads - 1; }));
    // Only now can the reply come, after the VIN thread is gone.
    UnitProcess sim(unit_, Sim({"serve", "--no-screenshot"}), InUnit());
    RunResult r = tool.Wait(60);
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_EQ(r.status, 0);
    const std::string name = OutputFolder(unit_.Path("/fs/usb0"), "interlog");
    ASSERT_NE(name, "");
    EXPECT_EQ(r.out, FolderLines(name));
    const std::string folder = unit_.Path("/fs/usb0/" + name);
    EXPECT_EQ(ReadFile(folder + "/Interrogator_Log.xml"), Generated());
    // The VIN thread had ended, which main reports after the tool.
    EXPECT_EQ(ReadFile(folder + "/logtrawler.Interlog_utility.log"),
              "InterrogatorLog() +\n"
              "CopyInterrogatorLog +\n"
              "The esn is ABCD1234\n"
              "The VIN number is 1HGCM82633A004352\n"
              "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234.xml is deleted\n"
              "CopyInterrogatorLog -\n"
              "InterrogatorLog() -\n"
              "getVINnumber thread already terminated\n");
    // The new copy carries the VIN; Vaso_ABCD1234.xml was deleted, while the 2T1BR32E name and the
    // other ESN's file stay.
    EXPECT_EQ(ListDir(Fixed()), (std::vector<std::string>{"Vaso_ABCD1234_1HGCM82633A004352.xml",
                                                          "Vaso_ABCD1234_2T1BR32E.xml", "Vaso_WXYZ9876.xml"}));
    EXPECT_EQ(ReadFile(Fixed() + "/Vaso_ABCD1234_1HGCM82633A004352.xml"), Generated());
}

TEST_F(InterLogTest, AFullStickEndsTheRunWithStatusOne)
{
    UnitProcess sim(unit_, Sim({"serve", "--no-screenshot"}), InUnit());
    RunOptions options = InUnit();
    // The stick has room for the log file alone, so the first copy fails with errno 28 and the run
    // exits 1.
    options.stick_size = "4096";  // one page: the log file's
    options.stick_out = unit_.Path("/stick-out");
    RunResult r = RunInUnit(unit_, Tool({"interlog"}), options);
    EXPECT_EQ(Stop(sim).status, 0);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    const std::string name = OutputFolder(options.stick_out, "interlog");
    ASSERT_NE(name, "");
    EXPECT_EQ(r.out, FolderLines(name));
    const std::vector<std::string> lines =
        lt_test::Lines(ReadFile(options.stick_out + "/" + name + "/logtrawler.Interlog_utility.log"));
    // Four lines are needed so that the first two and the last two are separate lines.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "InterrogatorLog() +\n");
    EXPECT_EQ(lines[1], "CopyInterrogatorLog +\n");
    EXPECT_EQ(lines[lines.size() - 2], "Error No = 28, Text = No space left on device\n");
    EXPECT_EQ(lines.back(), "Abnormal Termination\n");
}

class InterLogSecondStickTest : public InterLogTest {
protected:
    // Makes the base lay out usb1 as well, and moves the kept copies there.
    bool SecondStick() const override { return true; }
    std::string Fixed() const override { return unit_.Path("/fs/usb1/Tolvanmere"); }
};

// A root given is taken whether or not it is a prepared stick.
TEST_F(InterLogSecondStickTest, ARootGivenIsUsedWithOrWithoutAutoinstallList)
{
    UnitProcess sim(unit_, Sim({"serve", "--no-screenshot"}), InUnit());
    // Both passes share one simulator; the second pass removes autoinstall.lst to show the root is
    // taken either way.
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "with autoinstall.lst" : "without autoinstall.lst");
        if (!listed) {
            ASSERT_EQ(unlink(unit_.Path("/fs/usb1/autoinstall.lst").c_str()), 0);
        }
        // The argument after the root is passed to show it plays no part.
        RunResult r = RunInUnit(unit_, Tool({"interlog", "/fs/usb1", "ignored"}), InUnit());
        EXPECT_EQ(r.status, 0);
        const std::string name = OutputFolder(unit_.Path("/fs/usb1"), "interlog");
        ASSERT_NE(name, "");
        EXPECT_EQ(r.out, "g_usboutputpath = /fs/usb1/" + name + "\np_szPath : /fs/usb1/" + name + "\n");
        const std::string log = ReadFile(unit_.Path("/fs/usb1/" + name + "/logtrawler.Interlog_utility.log"));
        EXPECT_EQ(log.substr(0, log.find('\n') + 1), "InterrogatorLog() +\n");
        // Searching back from size-2 skips the final newline, so the match is the newline before
        // the last line. For "...\nInterrogatorLog() -\n" the substring is that last line.
        EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "InterrogatorLog() -\n");
        EXPECT_EQ(ReadFile(unit_.Path("/fs/usb1/" + name + "/Interrogator_Log.xml")), Generated());
        // No VIN is published, so both passes write the same ESN-only name.
        EXPECT_EQ(ListDir(Fixed()), std::vector<std::string>{"Vaso_ABCD1234.xml"});
        EXPECT_TRUE(ListDir(unit_.Path("/fs/usb0")).empty());
        // Removed so that OutputFolder finds exactly one folder on the next pass.
        lt_test::RemoveTree(unit_.Path("/fs/usb1/" + name));
    }
    EXPECT_EQ(Stop(sim).status, 0);
}

}  // namespace
