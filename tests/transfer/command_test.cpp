/*
 * Tests the command runner against the child fixture: Command_Execute and Command_ExecuteWithError
 * start a program with redirected input and output, either waiting for it or leaving it in the
 * background, whose id then goes onto the shared `pid` list. The tests show that a descriptor
 * handed in is closed by the call once a start is attempted, and that descriptor 1 and calls given
 * no program or no arguments are left as they are. The second half checks the CommandLine
 * catalogue word for word and RunCommandIntoFile, which opens the step's file in an output folder
 * and logs the step's failure line when the program cannot start.
 */
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "transfer/command.h"
#include "transfer_env.h"

namespace {

using lt_test::CaptureStderr;
using lt_test::CaptureStdout;
using lt_test::ReadFile;
using lt_test::WriteFile;

// Path of the child fixture, taken from a compile-time macro; its options are acted out in order,
// so each test scripts the child's output through its arguments.
const char kChild[] = LT_CHILD_FIXTURE;

class CommandTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // Background starts append to `pid`, and several tests check its size, so ids left by an
        // earlier test would break them.
        pid.clear();
    }

    static int OpenOutput(const char* path)
    {
        // Truncation gives each test an empty file, so the expected text is exactly what the child
        // wrote.
        return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    // Waits (bounded) until `path` holds `text`; the children of these tests
    // run on their own time.
    static bool EventuallyHolds(const std::string& path, const std::string& text)
    {
        // Tries 10000 times, 1 ms apart, so it gives up after at least ten seconds rather than
        // hanging the suite.
        for (int i = 0; i < 10000; ++i) {
            if (ReadFile(path) == text)
                return true;
            usleep(1000);
        }
        return false;
    }

    // Waits for the child to end so its output is complete before it is read, and so it is not
    // left unreaped; its status is not looked at.
    static void Reap(int child)
    {
        int status = 0;
        waitpid(child, &status, 0);
    }
};

using Args = lt_test::ArgumentList;

bool IsOpen(int fd)
{
    // F_GETFD fails on a closed descriptor, which is how the tests see that Command_Execute closed
    // a descriptor it was handed.
    return fcntl(fd, F_GETFD) != -1;
}

// A result of 1 means the command ran, not that it succeeded: exit status 3 still gives 1. A
// waited command adds no id to `pid`.
TEST_F(CommandTest, AWaitedCommandThatFailsStillCountsAsRun)
{
    Args args{kChild, "--print", "report", "--exit", "3"};
    int fd = OpenOutput("/fs/usb0/out/cmd.log");
    EXPECT_EQ(Command_Execute(kChild, args.get(), 0, fd, true), 1);
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(ReadFile("/fs/usb0/out/cmd.log"), "report\n");
    EXPECT_EQ(pid.size(), 0u);
}

// The call returns while the child is still waiting for /tmp/go. The parent's descriptor is
// already closed, yet the child keeps writing through its own copy.
TEST_F(CommandTest, ABackgroundCommandWritesOnAfterTheCallReturns)
{
    Args args{kChild, "--print", "started", "--wait-for", "/tmp/go", "--print", "finished"};
    int fd = OpenOutput("/fs/usb0/out/bg.log");
    ASSERT_EQ(Command_Execute(kChild, args.get(), 0, fd, false), 1);
    EXPECT_FALSE(IsOpen(fd));
    ASSERT_EQ(pid.size(), 1u);
    EXPECT_TRUE(EventuallyHolds("/fs/usb0/out/bg.log", "started\n"));
    EXPECT_EQ(kill(pid[0], 0), 0);  // still running: it waits for /tmp/go
    WriteFile("/tmp/go", "");
    Reap(pid[0]);
    EXPECT_EQ(ReadFile("/fs/usb0/out/bg.log"), "started\nfinished\n");
}

TEST_F(CommandTest, ABackgroundCommandEndsOnSigtermWhateverTheUtilityBlocks)
{
    sigset_t term;
    sigset_t old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A blocked mask carries over fork and exec, so the child can only end on SIGTERM below if the
    // runner resets its mask.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    Args args{kChild, "--wait-for", "/tmp/go"};
    const bool started = Command_Execute(kChild, args.get(), 0, 1, false) == 1;
    // The mask is restored before any assertion can return, so a failure does not leave SIGTERM
    // blocked for later tests.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(kill(pid[0], SIGTERM), 0);
    // Had the child kept the blocked signal, it would now see the file and
    // end normally.
    WriteFile("/tmp/go", "");
    int status = 0;
    ASSERT_EQ(waitpid(pid[0], &status, 0), pid[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(CommandTest, BackgroundIdsAreKeptInStartOrder)
{
    Args args{kChild, "--print-pid"};
    for (const char* path : {"/fs/usb0/out/1", "/fs/usb0/out/2", "/fs/usb0/out/3"})
        ASSERT_EQ(Command_Execute(kChild, args.get(), 0, OpenOutput(path), false), 1);
    ASSERT_EQ(pid.size(), 3u);
    // Reaping first makes sure each file holds its child's whole output before it is compared.
    for (int child : pid)
        Reap(child);
    EXPECT_EQ(ReadFile("/fs/usb0/out/1"), std::to_string(pid[0]) + "\n");
    EXPECT_EQ(ReadFile("/fs/usb0/out/2"), std::to_string(pid[1]) + "\n");
    EXPECT_EQ(ReadFile("/fs/usb0/out/3"), std::to_string(pid[2]) + "\n");
}

// The start fails after the descriptor was handed over: it is closed anyway, nothing is written,
// and the reason goes to standard error as the text for ENOENT.
TEST_F(CommandTest, AMissingProgramIsAFailedStart)
{
    Args args{"no_such_program_here"};
    int fd = OpenOutput("/fs/usb0/out/cmd.log");
    int result = -1;
    std::string errors = CaptureStderr([&] {
        result = Command_Execute("no_such_program_here", args.get(), 0, fd, false);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(errors, "Command_Execute() Error:: No such file or directory\n");
    EXPECT_EQ(pid.size(), 0u);
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(ReadFile("/fs/usb0/out/cmd.log"), "");
}

// Both calls return 0 before touching the descriptor, so it stays open and the test closes it
// itself.
TEST_F(CommandTest, NoProgramOrNoArgumentsTouchesNothing)
{
    Args args{kChild};
    int fd = OpenOutput("/fs/usb0/out/cmd.log");
    EXPECT_EQ(Command_Execute(nullptr, args.get(), 0, fd, true), 0);
    EXPECT_EQ(Command_Execute(kChild, nullptr, 0, fd, true), 0);
    EXPECT_TRUE(IsOpen(fd));  // still the caller's
    close(fd);
}

// With descriptor 1 the child writes to the caller's standard output. The unflushed "before "
// still comes first, and the descriptor count and descriptor 1 are unchanged afterwards.
TEST_F(CommandTest, OutputOneLeavesTheChildOnTheUtilitysOwnOutput)
{
    Args args{kChild, "--print", "to the terminal"};
    const int descriptors = lt_test::OpenDescriptorCount();
    int result = 0;
    std::string out = CaptureStdout([&] {
        printf("before ");
        result = Command_Execute(kChild, args.get(), 0, 1, true);
        printf("after\n");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "before to the terminal\nafter\n");
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(IsOpen(1));
}

// Text still in the caller's stdout buffer when the command starts must appear once on the
// caller's output and not in the report.
TEST_F(CommandTest, WhatTheUtilityPrintsNeverLandsInTheReport)
{
    Args args{kChild, "--print", "report"};
    int fd = OpenOutput("/fs/usb0/out/cmd.log");
    std::string out = CaptureStdout([&] {
        printf("printed before, not yet flushed\n");
        Command_Execute(kChild, args.get(), 0, fd, true);
        printf("printed after\n");
    });
    EXPECT_EQ(ReadFile("/fs/usb0/out/cmd.log"), "report\n");
    EXPECT_EQ(out, "printed before, not yet flushed\nprinted after\n");
}

// While the child waits for /tmp/go, another thread prints. The report must hold only the child's
// two lines, and the thread's line must stay on the captured standard output.
TEST_F(CommandTest, AnotherThreadsPrintingStaysOutOfTheReport)
{
    Args args{kChild, "--print", "first", "--wait-for", "/tmp/go", "--print", "second"};
    int fd = OpenOutput("/fs/usb0/out/cmd.log");
    std::string out = CaptureStdout([&] {
        std::thread runner([&] { Command_Execute(kChild, args.get(), 0, fd, true); });
        // While the command runs, the other thread prints.
        EXPECT_TRUE(EventuallyHolds("/fs/usb0/out/cmd.log", "first\n"));
        printf("from another thread\n");
        fflush(stdout);
        WriteFile("/tmp/go", "");
        runner.join();
    });
    EXPECT_EQ(ReadFile("/fs/usb0/out/cmd.log"), "first\nsecond\n");
    EXPECT_EQ(out, "from another thread\n");
}

// The input descriptor becomes the child's standard input, so `--cat` copies the file into the
// output, and both descriptors are closed afterwards.
TEST_F(CommandTest, InputIsRedirectedAndTheDescriptorTakenOver)
{
    WriteFile("/tmp/input", "piped text\n");
    int in = open("/tmp/input", O_RDONLY);
    int out = OpenOutput("/fs/usb0/out/cat.log");
    Args args{kChild, "--cat"};
    EXPECT_EQ(Command_Execute(kChild, args.get(), in, out, true), 1);
    EXPECT_FALSE(IsOpen(in));
    EXPECT_FALSE(IsOpen(out));
    EXPECT_EQ(ReadFile("/fs/usb0/out/cat.log"), "piped text\n");
}

// Relies on descriptor 250 not being open. The failed dup2 is reported and the child still runs,
// writing to the inherited standard output, and the call still returns 1.
TEST_F(CommandTest, AnUnusableOutputDescriptorIsReportedAndNotRedirected)
{
    Args args{kChild, "--print", "unredirected"};
    std::string out;
    std::string errors = CaptureStderr([&] {
        out = CaptureStdout([&] { EXPECT_EQ(Command_Execute(kChild, args.get(), 0, 250, true), 1); });
    });
    EXPECT_EQ(errors, "dup2()-STDOUT_FILENO Error:: Bad file descriptor\n");
    EXPECT_EQ(out, "unredirected\n");
}

// One descriptor serves both streams. The lines come in order because the fixture flushes stdout
// after each option and stderr is unbuffered.
TEST_F(CommandTest, StandardErrorCanJoinTheOutput)
{
    Args args{kChild, "--print", "out", "--error", "err"};
    int fd = OpenOutput("/fs/usb0/out/both.log");
    EXPECT_EQ(Command_ExecuteWithError(kChild, args.get(), 0, fd, fd, true), 1);
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(ReadFile("/fs/usb0/out/both.log"), "out\nerr\n");
}

// Each CommandLine is rendered as text and compared, so any change to a word, file, mode, wait
// flag or failure line shows up here.
TEST_F(CommandTest, TheCatalogueHoldsTheCommandLinesByteForByte)
{
    struct Row {
        const CommandLine& command;
        const char* line;  // words joined by '|', then file, mode, wait, failure line
    };
    const Row rows[] = {
        {kDfCommand, "df|-h > df.log truncate wait Command_Execute failed for df -h\n"},
        {kSloginfoFollowCommand,
         "sloginfo|-tw > sloginfo.log truncate background Command_Execute failed for sloginfo\n"},
        {kSloginfoSavedLogCommand,
         "sloginfo|-t|/tmp/slog.log > sloginfo.log truncate wait Command_Execute failed for "
         "sloginfo\n"},
        {kSloginfoTailCommand,
         "sloginfo|-t > sloginfo.log truncate wait Command_Execute failed for sloginfo\n"},
        {kSloginfoCommand, "sloginfo > sloginfo.log truncate wait Command_Execute failed for sloginfo\n"},
        {kLsTamoCacheCommand,
         "ls|-al|/fs/images/tamo_cache > ls_tamo_cache.txt truncate wait Command_Execute failed "
         "for ls -al\n"},
        {kCheckSystemResourcesCommand,
         "/tmp/CheckSystemResources|-r|1610612736|-p|<word>|-l|sys_info_mem.log|-s|20971520|-d|10 "
         "> - truncate background Command_Execute failed for CheckSystemResources\n"},
        {kAudioArbViewerCommand,
         "/tmp/audioarbitration_viewer > AudioArbViewer.log append wait Command_Execute failed for "
         "audioarbitration_viewer\n"},
        {kShowMemCommand, "showmem|-S > showMem.log append wait Command_Execute failed for showmem\n"},
        {kPidinCommand,
         "pidin|-f|abNpJBh > pidin.log append wait Command_Execute failed for pidin\n"},
        {kMmcGetActCommand,
         "mmc_get_act > mmc_get_act.log truncate wait Command_Execute failed for mmc_get_act\n"},
        {kUpdatePendingCommand,
         "dd|if=/dev/hd0|skip=384|bs=4|count=2|<word> > - truncate wait Command_Execute failed "
         "for dd -h\n"},
        {kHashHd0t178Command,
         "openssl|dgst|-sha256|/dev/hd0t178 > hd0t178.hash truncate wait Command_Execute failed "
         "for hashing /dev/hd0t178\n"},
        {kHashHd0t177Command,
         "openssl|dgst|-sha256|/dev/hd0t177 > hd0t177.hash truncate wait Command_Execute failed "
         "for hashing /dev/hd0t177\n"},
        {kHashImageCommand, "openssl|dgst|-sha256|<word> > - truncate wait -"},
    };
    for (const Row& row : rows) {
        std::string line;
        // The argument arrays end with a null pointer.
        for (int i = 0; row.command.args[i] != nullptr; ++i) {
            line += i > 0 ? "|" : "";
            // The comparison is by pointer, so only the kRunTimeWord constant itself shows as
            // <word>; another string with the same text would not.
            line += row.command.args[i] == kRunTimeWord ? "<word>" : row.command.args[i];
        }
        line += std::string(" > ") + (row.command.output_file ? row.command.output_file : "-");
        line += row.command.append ? " append" : " truncate";
        line += row.command.wait ? " wait " : " background ";
        line += row.command.failure_line ? row.command.failure_line : "-";
        EXPECT_EQ(line, row.line);
    }
}

TEST_F(CommandTest, ACommandStepFillsItsFileInTheOutputFolder)
{
    // The older report is longer than the new output, so any bytes left past the new output would
    // show that truncate mode was not applied.
    WriteFile("/fs/usb0/out/mmc_get_act.log", std::string(500, 'o'));  // an older, longer report
    EXPECT_EQ(RunCommandIntoFile(lt_test::kOut, kMmcGetActCommand), 1);
    EXPECT_EQ(ReadFile("/fs/usb0/out/mmc_get_act.log"),
              "eMMC life time estimation A: 0x01\neMMC life time estimation B: 0x01\n");
    // A successful step logs nothing.
    EXPECT_EQ(Log(), "");
}

TEST_F(CommandTest, ACommandStepFillsInTheRunTimeWord)
{
    const char* const words[] = {kChild, "--print", kRunTimeWord, nullptr};
    // Both flags are set: the second run must add to the file, so it relies on append mode, and
    // each run puts its own word in place of kRunTimeWord.
    const CommandLine echo = {words, "echo.log", true, true, "Command_Execute failed for echo\n"};
    EXPECT_EQ(RunCommandIntoFile(lt_test::kOut, echo, "first"), 1);
    EXPECT_EQ(RunCommandIntoFile(lt_test::kOut, echo, "second"), 1);
    EXPECT_EQ(ReadFile("/fs/usb0/out/echo.log"), "first\nsecond\n");
}

TEST_F(CommandTest, ACommandThatCannotStartLeavesItsFailureLine)
{
    const char* const words[] = {"no_such_program_here", nullptr};
    const CommandLine missing = {words, "missing.log", false, true,
                                 "Command_Execute failed for missing\n"};
    // The failure line goes to the log, and the step's file is still created, empty, before the
    // start fails. Standard error is captured only to keep it quiet.
    std::string errors = CaptureStderr([&] { EXPECT_EQ(RunCommandIntoFile(lt_test::kOut, missing), 0); });
    EXPECT_EQ(Log(), "Command_Execute failed for missing\n");
    EXPECT_EQ(ReadFile("/fs/usb0/out/missing.log"), "");
}

TEST_F(CommandTest, ACommandWhoseFileCannotBeOpenedIsSkippedSilently)
{
    const char* const words[] = {kChild, "--print", "ran", nullptr};
    const CommandLine step = {words, "step.log", false, true, "Command_Execute failed for step\n"};
    // The output folder does not exist, so the file cannot be opened: the call returns -1, nothing
    // runs, and neither output nor log gets a line.
    std::string out = CaptureStdout([&] { EXPECT_EQ(RunCommandIntoFile("/fs/usb0/none", step), -1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(Log(), "");
}

}  // namespace
