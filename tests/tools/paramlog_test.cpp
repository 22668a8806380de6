// paramlog end to end: the utility in a unit sandbox over a unit laid out
// by the simulator.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "laid_out_unit.h"
#include "support/record_check.h"

namespace {

using lt_test::Lines;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunInUnit;
using lt_test::RunOptions;
using lt_test::RunResult;

class ParamLogTest : public lt_test::LaidOutUnitTest {};

class ParamLogSecondStickTest : public lt_test::LaidOutUnitTest {
protected:
    bool SecondStick() const override { return true; }
};

// The copies the configuration lists for paramlog, and the dump.
const std::vector<std::string> kWritten = lt_test::WithRecord({"DPS", "calibration", "vehicle.cfg"});

void ExpectDump(const std::string& dump)
{
    // rfind from 0 is a prefix test: the dump opens with provFlag and then a redacted key.
    EXPECT_EQ(dump.rfind("provFlag : 1\nccpuSecKey1 : [ redacted sha256:", 0), 0u) << dump;
    EXPECT_NE(dump.find("\nesn : [ 41 42 43 44 31 32 33 34 ]\nprovState : 2\n"), std::string::npos);
    EXPECT_NE(dump.find("\nbrand : 515\nsplashScreen : 1\nvehicleStyle : 2\n"), std::string::npos);
}

// The log goes to standard output here, and the run exits 0 even though its last line reports -1.
TEST_F(ParamLogTest, WritesTheConfiguredCopiesAndTheDumpToTheFirstStickAndLogsOnStandardOutput)
{
    RunResult r = RunInUnit(unit_, Tool({"paramlog"}), InUnit());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string name = OutputFolder(unit_.Path("/fs/usb0"), "paramlog");
    ASSERT_NE(name, "") << ::testing::PrintToString(ListDir(unit_.Path("/fs/usb0")));
    // Nothing else is written to the first stick.
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0")), std::vector<std::string>{name});
    const std::string folder = unit_.Path("/fs/usb0/" + name);
    EXPECT_EQ(ListDir(folder), kWritten);
    EXPECT_EQ(ListDir(folder + "/calibration"), (std::vector<std::string>{"audio.cal", "tuner.cal"}));
    EXPECT_EQ(ReadFile(folder + "/vehicle.cfg"), ReadFile(unit_.Path("/fs/rwdata/params/vehicle.cfg")));
    ExpectDump(ReadFile(folder + "/DPS"));

    const std::vector<std::string> lines = Lines(r.out);
    // At least six lines are needed so that indexes 0 to 4 and the second-last line are all real.
    ASSERT_GE(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "ParamLog() +\n");
    EXPECT_EQ(lines[1], "g_usboutputpath = /fs/usb0/" + name + "\n");
    EXPECT_EQ(lines[2], "p_szPath : /fs/usb0/" + name + "\n");
    EXPECT_EQ(lines[3], "CopyfromConfig(paramlog, /fs/usb0/" + name + ") +\n");
    EXPECT_EQ(lines[4], "Root : utilconfig\n");
    EXPECT_EQ(lines[lines.size() - 2], "CopyfromConfig -\n");
    EXPECT_EQ(lines.back(), "-1 = ParamLog() -\n");
}

// A stick that holds both Tolvanmere/ and autoinstall.lst is the choice
// without a root; a root given is taken as it is, and what follows it is
// not looked at.
TEST_F(ParamLogSecondStickTest, ThePreparedSecondStickOrTheRootGivenIsUsed)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"paramlog"}, {"PARAMLOG", "/fs/usb1", "/fs/usb0"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Laying usb1 out afresh each pass removes the earlier pass's folder, so OutputFolder sees
        // just one.
        lt_test::RemoveTree(unit_.Path("/fs/usb1"));
        ASSERT_EQ(unitsim::LayOutUnit(unit_.dir(), {unitsim::DefaultStubsFolder(), true}), 0);
        RunResult r = RunInUnit(unit_, Tool(args), InUnit());
        EXPECT_EQ(r.status, 0);
        const std::string name = OutputFolder(unit_.Path("/fs/usb1"), "paramlog");
        ASSERT_NE(name, "");
        EXPECT_EQ(ListDir(unit_.Path("/fs/usb1/" + name)), kWritten);
        ExpectDump(ReadFile(unit_.Path("/fs/usb1/" + name + "/DPS")));
        EXPECT_TRUE(ListDir(unit_.Path("/fs/usb0")).empty());
        EXPECT_EQ(Lines(r.out).back(), "-1 = ParamLog() -\n");
    }
}

struct FullStick {
    const char* size;   // bytes of the stick: whole pages of 4096
    const char* where;  // the write that meets the full stick
};

TEST_F(ParamLogTest, AFullStickEndsTheRunWithStatusOne)
{
    // The stick fills at the third configured copy with 8192 bytes and at the dump with 12288.
    for (const FullStick& c : {FullStick{"8192", "the third configured copy"}, FullStick{"12288", "the dump"}}) {
        SCOPED_TRACE(c.where);
        RunOptions options = InUnit();
        options.stick_size = c.size;
        options.stick_out = unit_.Path(std::string("/stick-") + c.size);
        RunResult r = RunInUnit(unit_, Tool({"paramlog"}), options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines.front(), "ParamLog() +\n");
        // Every full-stick end closes with these three lines.
        EXPECT_EQ(lines[lines.size() - 3], "DebugToolHandleIOError +\n");
        EXPECT_EQ(lines[lines.size() - 2], "Error No = 28, Text = No space left on device\n");
        EXPECT_EQ(lines.back(), "Abnormal Termination\n");
        const std::string name = OutputFolder(options.stick_out, "paramlog");
        ASSERT_NE(name, "");
        const std::vector<std::string> written = ListDir(options.stick_out + "/" + name);
        // DPS, the dump file, exists only when the stick filled during the dump; at 8192 the run
        // stops before creating it.
        EXPECT_EQ(std::find(written.begin(), written.end(), "DPS") != written.end(),
                  std::string(c.size) == "12288");
    }
}

}  // namespace
