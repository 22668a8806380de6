#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "support/unit_env.h"
#include "tools/tool_run.h"
#include "transfer/watched_calls.h"

namespace {

int Returns7(CmdLineParam*)
{
    return 7;
}

int MeetsAFullStick(CmdLineParam*)
{
    UtilLog("collecting\n");
    throw 28;
}

class ToolRunTest : public lt_test::UnitTest {};

TEST_F(ToolRunTest, ARunThatEndsGivesTheToolsResult)
{
    CmdLineParam cursor;
    EXPECT_EQ(RunTool(Returns7, &cursor, "Abnormal Termination\n"), 7);
}

TEST_F(ToolRunTest, AFullStickLogsTheTerminationLineAndEndsTheProcessWithStatusOne)
{
    SetLogFileName("/tmp", "run.log");
    CmdLineParam cursor;
    EXPECT_EXIT(RunTool(MeetsAFullStick, &cursor, "Abnormal Terminaltion\n"),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(lt_test::ReadFile("/tmp/run.log"), "collecting\nAbnormal Terminaltion\n");
}

// The files finished before the stick filled are on the device before the
// termination line, the last the run writes.
TEST_F(ToolRunTest, AFullStickFlushesTheStickBeforeTheTerminationLine)
{
    SetLogFileName("/tmp", "run.log");
    strcpy(g_usboutputpath, "/tmp");
    CmdLineParam cursor;
    EXPECT_EXIT(
        {
            lt_test::FlushHook hook(
                [] { lt_test::WriteFile("/tmp/log-at-flush", lt_test::ReadFile("/tmp/run.log")); });
            RunTool(MeetsAFullStick, &cursor, "Abnormal Terminaltion\n");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(lt_test::ReadFile("/tmp/log-at-flush"), "collecting\n");
    EXPECT_EQ(lt_test::ReadFile("/tmp/run.log"), "collecting\nAbnormal Terminaltion\n");
}

// Without a log file the lines go to standard output, which must not be
// lost in its buffer when the process ends.
TEST_F(ToolRunTest, StandardOutputIsFlushedBeforeTheEnd)
{
    CmdLineParam cursor;
    EXPECT_EXIT(
        {
            // A file, not a terminal: standard output is fully buffered.
            if (freopen("/tmp/stdout.txt", "w", stdout) != nullptr)
                RunTool(MeetsAFullStick, &cursor, "Abnormal Termination\n");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(lt_test::ReadFile("/tmp/stdout.txt"), "collecting\nAbnormal Termination\n");
}

}  // namespace
