/*
 * Runs a three-step table through RunToolSteps against one folder and checks the order of actions
 * and of log lines. Each step writes its opening line, runs its action, then writes its closing
 * line, and a step with null lines runs its action alone. Every line carries a 14-digit stamp from
 * the shared StepStamp. An optional stop check ends the run after a step.
 */
#include <regex>

#include <gtest/gtest.h>

#include "frame/util_log.h"
#include "support/unit_env.h"
#include "tools/tool_steps.h"

namespace {

std::string g_actions;
void First(const char* folder) { g_actions += std::string("first:") + folder + ";"; }
void Second(const char*) { g_actions += "second;"; }
void Third(const char*) { g_actions += "third;"; }
int g_stop_after = 0;
// With g_stop_after at 1 the first call already returns true, so only the first step runs.
bool StopSoon() { return --g_stop_after <= 0; }

const ToolStep kSteps[] = {
    {"Opening A %s +\n", true, First, "Closing A %s -\n"},
    {"Opening B %s +\n", false, Second, "Closing B %s +\n"},
    {nullptr, false, Third, nullptr},
};

class ToolStepsTest : public lt_test::UnitTest {};

TEST_F(ToolStepsTest, FramesEachActionWithItsLinesInOrder)
{
    SetLogFileName("/fs/usb0", "t.log");
    g_actions.clear();
    StepStamp stamp;
    RunToolSteps(kSteps, 3, "/out", stamp);
    EXPECT_EQ(g_actions, "first:/out;second;third;");
    std::string log = lt_test::ReadFile("/fs/usb0/t.log");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m,
                                 std::regex("Opening A (\\d{14}) \\+\nClosing A (\\d{14}) -\n"
                                            "Opening B (\\d{14}) \\+\nClosing B (\\d{14}) \\+\n")))
        << log;
    EXPECT_EQ(m[3], m[2]);  // a line that is not fresh repeats the stamp before it
    // Fixed-width digit strings compare in time order.
    EXPECT_LE(m[1], m[2]);
}

TEST_F(ToolStepsTest, AStopCheckEndsTheRunAfterTheStep)
{
    SetLogFileName("/fs/usb0", "t.log");
    g_actions.clear();
    g_stop_after = 1;
    StepStamp stamp;
    RunToolSteps(kSteps, 3, "/out", stamp, StopSoon);
    EXPECT_EQ(g_actions, "first:/out;");
    EXPECT_EQ(lt_test::Lines(lt_test::ReadFile("/fs/usb0/t.log")).size(), 2u);
}

}  // namespace
