// What the utility prints on a terminal passes through the hooks of a status
// line, which learns before and after each line where the cursor is left;
// without hooks the output is what it always was.
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "support/unit_env.h"

namespace {

using lt_test::CaptureStderr;
using lt_test::CaptureStdout;

// What the hooks were told, in order: "off 1", "back 1 ended" and so on.
std::vector<std::string> g_calls;

void TakeOff(int fd, TerminalUse)
{
    g_calls.push_back("off " + std::to_string(fd));
    errno = EAGAIN;  // a hook that writes may change errno
}

void PutBack(int fd, TerminalUse, LineEnd end)
{
    const char* names[] = {"ended", "open", "as it was"};
    g_calls.push_back("back " + std::to_string(fd) + " " + names[static_cast<int>(end)]);
    errno = EAGAIN;
}

const TerminalOutputHooks kRecording = {TakeOff, PutBack};

class TerminalOutputTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        g_calls.clear();
        SetTerminalOutputHooks(&kRecording);
    }
    void TearDown() override { SetTerminalOutputHooks(nullptr); }
};

TEST_F(TerminalOutputTest, EachLogLineOnStandardOutputTellsWhereItLeavesTheLine)
{
    const std::string long_line(1500, 'x');
    struct {
        const char* format;
        const char* text;
        const char* back;
    } cases[] = {
        {"%s\n", "ParamLog() +", "back 1 ended"},
        {"%s", "getVINnumber thread creation failed", "back 1 open"},
        {"%s", "", "back 1 as it was"},
        // Cut where the log's buffer ends, its end is not known.
        {"%s\n", long_line.c_str(), "back 1 open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back);
        g_calls.clear();
        const std::string out = CaptureStdout([&] { UtilLog(c.format, c.text); });
        EXPECT_EQ(out, std::string(c.text) + (c.format[2] == '\n' ? "\n" : ""));
        EXPECT_EQ(g_calls, (std::vector<std::string>{"off 1", c.back}));
    }
}

TEST_F(TerminalOutputTest, ALogLineIntoTheFileTouchesNoTerminal)
{
    SetLogFileName("/fs/usb0", "tool.log");
    EXPECT_EQ(CaptureStdout([] { UtilLog("into the file\n"); }), "");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TerminalOutputTest, ASystemErrorKeepsItsErrnoInsideTheScope)
{
    errno = ENOSPC;
    const std::string err = CaptureStderr([] { ReportSystemError("Util Log write failed"); });
    EXPECT_EQ(err, "Util Log write failed: No space left on device\n");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"off 2", "back 2 ended"}));
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(TerminalOutputTest, PrintfOnStandardOutputPrintsWhatPrintfWould)
{
    const std::string out = CaptureStdout([] { PrintfOnStandardOutput("Hashing of %s failed", "MLO"); });
    EXPECT_EQ(out, "Hashing of MLO failed");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"off 1", "back 1 open"}));
}

TEST_F(TerminalOutputTest, WithoutHooksNothingIsCalled)
{
    SetTerminalOutputHooks(nullptr);
    EXPECT_EQ(CaptureStdout([] { UtilLog("plain\n"); }), "plain\n");
    {
        TerminalOutput scope(STDERR_FILENO);
        scope.Ends(LineEnd::kOpen);
    }
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
