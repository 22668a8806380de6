// What the transfer engine lets a status line show: the bytes its copies
// wrote, the files its walks met, the command it waits for with its limit,
// and a terminal kept clear for a command that may write there.
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/terminal_output.h"
#include "frame/work_counters.h"
#include "platform/monotonic_clock.h"
#include "transfer/command.h"
#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::MakeDirs;
using lt_test::ReadFile;
using lt_test::WriteFile;

// The child program the tests run, with its path given by the build; "--print" makes it write to
// its report, and "--wait-for" keeps it running until the test writes /tmp/go.
const char kChild[] = LT_CHILD_FIXTURE;
// The child's report on the stick; the recording hooks read it to show what the child had printed
// when each hook ran.
const char kReport[] = "/fs/usb0/out/child.log";

// Each test starts with the step work counters at zero and ends with no terminal hooks set, so a
// recording hook cannot reach the next test.
class WorkShownTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // The counters in g_work add up across calls, and the tests compare whole values, so they
        // are zeroed first.
        ResetStepWork();
    }
    void TearDown() override { SetTerminalOutputHooks(nullptr); }
};

TEST_F(WorkShownTest, CopiesCountTheBytesTheyWrite)
{
    WriteFile("/tmp/whole", std::string(100000, 'w'));
    // A whole copy counts every byte it writes: 100000.
    ASSERT_EQ(DebugUtilCopyFile("/tmp/whole", "/fs/usb0/out/whole"), 0);
    EXPECT_EQ(g_work.bytes_copied.load(), 100000);

    WriteFile("/tmp/tail", std::string(5000, 't'));
    WriteFile("/fs/usb0/out/tail", std::string(1000, 't'));
    // The destination already holds 1000 bytes, so the count rises by only the 4000 that the
    // 5000-byte source adds: 100000 + 4000 = 104000.
    ASSERT_EQ(DebugToolCopyFileDiff("/tmp/tail", "/fs/usb0/out/tail"), 0);
    EXPECT_EQ(g_work.bytes_copied.load(), 104000);
    // Copying single files walks nothing, so the walk count stays at zero.
    EXPECT_EQ(g_work.files_walked.load(), 0);
}

TEST_F(WorkShownTest, WalksCountEveryFileTheyMeetCopiedOrNot)
{
    MakeDirs("/tmp/tree/sub");
    for (const char* name : {"/tmp/tree/a", "/tmp/tree/b", "/tmp/tree/sub/c"})
        WriteFile(name, "1234");
    // The FIFO is met by the walk but is not a regular file, so it is neither copied nor counted.
    ASSERT_EQ(mkfifo("/tmp/tree/fifo", 0644), 0);
    DebugUtilCopyFolder("/tmp/tree", "/fs/usb0/out/tree");
    // Three regular files (a, b, sub/c) of 4 bytes each: 3 walked and 3 × 4 = 12 bytes.
    EXPECT_EQ(g_work.files_walked.load(), 3);
    EXPECT_EQ(g_work.bytes_copied.load(), 12);

    // Zeroed again so that the second walk is counted alone.
    ResetStepWork();
    // The mirrored walk meets the same three files but writes nothing, because the first walk left
    // the mirror equal to the source.
    DebugToolCopyFolderDiff("/tmp/tree", "/fs/usb0/out/tree", false);
    EXPECT_EQ(g_work.files_walked.load(), 3);
    EXPECT_EQ(g_work.bytes_copied.load(), 0);  // the mirror was up to date
}

TEST_F(WorkShownTest, ACommandWaitedForIsShownWithItsLimitWhileItRuns)
{
    const char* const args[] = {kChild, "--wait-for", kRunTimeWord, nullptr};
    // The limit of 45 comes back as 45000 ms in the activity.
    const CommandLine line = {args, nullptr, false, true, nullptr, 45, true};
    // RunCommandStep blocks until the child ends, and the child waits for /tmp/go, so it runs on a
    // thread while the main thread watches.
    std::thread runner(
        [&] { RunCommandStep(line, open(kReport, O_WRONLY | O_CREAT, 0644), "/tmp/go"); });
    Activity seen;
    // Polls once a millisecond, up to 20000 times, until the engine shows something.
    for (int i = 0; i < 20000 && seen.kind == ActivityKind::kNone; ++i) {
        seen = CurrentActivity();
        usleep(1000);
    }
    // Creating /tmp/go lets the child end, so the join can return.
    WriteFile("/tmp/go", "");
    runner.join();
    EXPECT_EQ(seen.kind, ActivityKind::kCommand);
    EXPECT_STREQ(seen.what, kChild);
    EXPECT_STREQ(seen.input, "/tmp/go");
    EXPECT_EQ(seen.limit_ms, 45000);
    // /tmp/go did not exist yet when the activity was seen, so its size is -1.
    EXPECT_EQ(seen.size, -1);  // nothing there to read yet
    // Once the step returns, the activity is cleared back to none.
    EXPECT_EQ(CurrentActivity().kind, ActivityKind::kNone);
}

// What the child had printed into its report when the hooks were called.
std::vector<std::string> g_calls;

// The use as it appears in the expected call lines.
const char* UseOf(TerminalUse use)
{
    return use == TerminalUse::kCommand ? " command" : " lines";
}

// Records the descriptor, the use and the report as it stood; an empty report means the hook ran
// before the child printed.
void TakeOff(int fd, TerminalUse use)
{
    g_calls.push_back("off " + std::to_string(fd) + UseOf(use) + " after '" + ReadFile(kReport) + "'");
}

// Also records whether the line was ended or left as it was.
void PutBack(int fd, TerminalUse use, LineEnd end)
{
    const char* how = end == LineEnd::kEnded ? " ended" : " as it was";
    g_calls.push_back("back " + std::to_string(fd) + UseOf(use) + how + " after '" + ReadFile(kReport) +
                      "'");
}

const TerminalOutputHooks kRecording = {TakeOff, PutBack};

TEST_F(WorkShownTest, ACommandThatMayWriteOnTheTerminalHasItClearedFirst)
{
    const char* const args[] = {kChild, "--print", "ran", nullptr};
    // Also waits for /tmp/go, which already exists when the case runs, so the child ends at once.
    const char* const reads[] = {kChild, "--print", "ran", "--wait-for", kRunTimeWord, nullptr};
    struct Case {
        const char* what;
        CommandLine line;
        std::vector<std::string> calls;
    } cases[] = {
        {"its errors go to the terminal: the line comes off before it starts",
         {args, nullptr, false, true, nullptr, 30},
         {"off 2 command after ''", "back 2 command ended after 'ran\n'"}},
        {"it reads a partition",
         {reads, nullptr, false, true, nullptr, 60, true},
         {"off 2 command after ''", "back 2 command ended after 'ran\n'"}},
        {"everything it writes goes to its file",
         {args, nullptr, false, true, nullptr, 30, false, true},
         {}},
        {"it runs in the background: the line cannot wait for it", {args, nullptr, false, false, nullptr}, {}},
    };
    // Made before any case, so the waiting child in the second case does not block.
    WriteFile("/tmp/go", "");
    SetTerminalOutputHooks(&kRecording);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        // O_TRUNC gives each case an empty report, which is what "after ''" expects from the
        // take-off hook.
        RunCommandStep(c.line, open(kReport, O_WRONLY | O_CREAT | O_TRUNC, 0644), "/tmp/go");
        EXPECT_EQ(g_calls, c.calls);
        // A background child is not waited for by the step. The test reaps its group before the
        // grace deadline and drops its entry from the back of pid.
        if (!c.line.wait) {
            EXPECT_TRUE(ReapCommandGroup(pid.back(), MonotonicClockMs() + kCommandGraceMs));
            pid.pop_back();
        }
    }
}

}  // namespace
