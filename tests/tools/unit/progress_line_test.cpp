// The status line on a terminal: a pseudo-terminal stands in for the
// engineer's, its standard output and standard error both, and the bytes it
// receives are what the engineer's terminal would draw. The line is drawn
// when the test says so rather than by its thread.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "record/run_record.h"
#include "support/record_check.h"
#include "support/unit_env.h"
#include "tools/progress_line.h"

namespace {

const char kFolder[] = "/fs/usb0/paramlog_20261213101010";

class ProgressLineTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        lt_test::PrepareRecordedRun(kFolder);
        logFileName[0] = '\0';  // paramlog: the log goes to standard output
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0) << strerror(errno);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal_, 0);
        // The bytes as written, and 100 columns.
        struct termios raw;
        tcgetattr(terminal_, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal_, TCSANOW, &raw);
        const struct winsize size = {24, 100, 0, 0};
        ioctl(terminal_, TIOCSWINSZ, &size);
    }
    void TearDown() override
    {
        ResetRunRecord();
        close(terminal_);
        close(master_);
    }

    // Runs `scenario` with standard output and standard error on the
    // terminal, and returns what the terminal received. Nothing of the
    // test's own reaches the terminal: checks come after.
    std::string OnTheTerminal(const char* term, const std::function<void()>& scenario)
    {
        fflush(stdout);
        const int out = dup(STDOUT_FILENO);
        const int err = dup(STDERR_FILENO);
        dup2(terminal_, STDOUT_FILENO);
        dup2(terminal_, STDERR_FILENO);
        StartProgressLineForTest(STDERR_FILENO, term);
        scenario();
        EndProgressLine();
        fflush(stdout);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
        return Received();
    }

    std::string Received()
    {
        std::string bytes;
        char piece[4096];
        struct pollfd ready = {master_, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = read(master_, piece, sizeof piece);
            if (got <= 0)
                break;
            bytes.append(piece, static_cast<size_t>(got));
        }
        return bytes;
    }

    int master_ = -1;
    int terminal_ = -1;
};

void BeginParamLogRun()
{
    BeginRunRecord("paramlog", kFolder, nullptr);
    RecordPlannedStep("CopyfromConfig(paramlog)");
    RecordPlannedStep("WriteDPSDump");
    RecordStepStarted("CopyfromConfig(paramlog)");
}

void EndRun()
{
    RecordStepEnded();
    WriteFinalRecord(RunEnding::kCompleted, 0, false);
}

const char kClock[] = "[0-9]:[0-9]{2}";

// The line while step 1 of 2 runs, and as a pattern of its frame.
const std::string kLine = "paramlog  step 1/2 CopyfromConfig(paramlog) 0:00  run 0:00";
std::string Frame()
{
    return std::string("\rparamlog  step 1/2 CopyfromConfig\\(paramlog\\) ") + kClock + "  run " +
           kClock;
}
// What takes a line of `columns` off the terminal.
std::string Clear(size_t columns)
{
    return "\r" + std::string(columns, ' ') + "\r";
}

TEST_F(ProgressLineTest, ALogLineOnTheSameTerminalNeverShowsAFragmentOfTheLine)
{
    const std::string received = OnTheTerminal("xterm", [] {
        BeginParamLogRun();
        DrawProgressLineNow();
        DrawProgressLineNow();  // nothing new to draw
        UtilLog("ParamLog() +\n");
        DrawProgressLineNow();
        UtilLog("Root : ");  // a line left open holds the status line off
        DrawProgressLineNow();
        UtilLog("utilconfig\n");
        DrawProgressLineNow();
        EndRun();
    });
    const std::string off = Clear(kLine.size());
    const std::string expected = Frame() + off + "ParamLog\\(\\) \\+\n" + Frame() + off +
                                 "Root : utilconfig\n" + Frame() + off + "paramlog: completed, " +
                                 kClock + ", output in " + kFolder + "\n";
    EXPECT_TRUE(std::regex_match(received, std::regex(expected))) << received;
}

TEST_F(ProgressLineTest, LinesPrintedOnTheTerminalHaveItToThemselvesUntilTheyEnd)
{
    const std::string received = OnTheTerminal("xterm", [] {
        BeginParamLogRun();
        DrawProgressLineNow();
        {
            TerminalOutput command(STDERR_FILENO);
            DrawProgressLineNow();
            const char said[] = "2+0 records in\n";
            (void)!write(STDERR_FILENO, said, sizeof said - 1);
        }
        DrawProgressLineNow();
        EndRun();
    });
    const std::string off = Clear(kLine.size());
    const std::string expected =
        Frame() + off + "2\\+0 records in\n" + Frame() + off + "paramlog: completed.*\n";
    EXPECT_TRUE(std::regex_match(received, std::regex(expected))) << received;
}

// A command may say something there as it starts or ends; one that runs on
// is shown running.
TEST_F(ProgressLineTest, ACommandOnTheTerminalHasItToItselfForItsFirstSecondOnly)
{
    const std::string received = OnTheTerminal("xterm", [] {
        BeginParamLogRun();
        DrawProgressLineNow();
        {
            TerminalOutput command(STDERR_FILENO, TerminalUse::kCommand);
            DrawProgressLineNow();
            const char said[] = "openssl: starting\n";
            (void)!write(STDERR_FILENO, said, sizeof said - 1);
            usleep(1500 * 1000);
            DrawProgressLineNow();
        }
        EndRun();
    });
    const std::string off = Clear(kLine.size());
    const std::string expected =
        Frame() + off + "openssl: starting\n" + Frame() + off + "paramlog: completed.*\n";
    EXPECT_TRUE(std::regex_match(received, std::regex(expected))) << received;
}

TEST_F(ProgressLineTest, ATerminalThatCannotRedrawGetsOneLinePerStep)
{
    const std::string received = OnTheTerminal("dumb", [] {
        BeginRunRecord("autolog", kFolder, nullptr);
        RecordPeriod(5);
        RecordCycleStarted();
        RecordPlannedStep("Copying screenshot");
        RecordPlannedStep("Copying df");
        RecordStepStarted("Copying screenshot");
        DrawProgressLineNow();
        DrawProgressLineNow();
        RecordStepEnded();
        // The rest of the cycle and the start of the next between two looks.
        RecordStepStarted("Copying df");
        RecordStepEnded();
        RecordCycleEnded();
        RecordCycleStarted();
        RecordPlannedStep("Copying screenshot");
        RecordStepStarted("Copying screenshot");
        DrawProgressLineNow();
        RecordStepEnded();
        RecordCycleEnded();
        NoteRunEnding(RunEnding::kStoppedBySignal, 15);
        WriteFinalRecord(RunEnding::kAbnormal, 0, false);
    });
    const std::string run = std::string("  run ") + kClock + "\n";
    const std::string expected = "autolog  cycle 1  step 1/2 Copying screenshot" + run +
                                 "autolog  cycle 1  step 2/2 Copying df" + run +
                                 "autolog  cycle 2  step 1/1 Copying screenshot" + run +
                                 "autolog: stopped by signal, " + kClock + ", 2 cycles, output in " +
                                 kFolder + "\n";
    EXPECT_TRUE(std::regex_match(received, std::regex(expected))) << received;
}

TEST_F(ProgressLineTest, NothingBeforeTheRunHasItsFolderAndNoSummaryForARunThatNeverBegan)
{
    const std::string received = OnTheTerminal("xterm", [] {
        DrawProgressLineNow();
        UtilLog("Error while creating folder\n");
        DrawProgressLineNow();
    });
    EXPECT_EQ(received, "Error while creating folder\n");
}

// A terminal that takes nothing more (stopped with ^S, a serial link gone)
// costs the run one wait of a second at most, then gets nothing more.
TEST_F(ProgressLineTest, ATerminalThatTakesNothingStallsTheLineNeverTheRun)
{
    const std::string received = OnTheTerminal("xterm", [this] {
        BeginParamLogRun();
        DrawProgressLineNow();
        tcflow(terminal_, TCOOFF);
        { TerminalOutput command(STDERR_FILENO); }
        DrawProgressLineNow();
        EndRun();
    });
    tcflow(terminal_, TCOON);
    // The frame, and not one byte more.
    EXPECT_TRUE(std::regex_match(received + Received(), std::regex(Frame()))) << received;
}

TEST_F(ProgressLineTest, WithStandardErrorNoTerminalNothingIsWrittenAtAll)
{
    fflush(stdout);
    const int err = dup(STDERR_FILENO);
    const int file = open("/tmp/stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    StartProgressLine();
    BeginParamLogRun();
    { TerminalOutput command(STDERR_FILENO); }
    EndRun();
    EndProgressLine();
    dup2(err, STDERR_FILENO);
    close(err);
    close(file);
    EXPECT_EQ(lt_test::ReadFile("/tmp/stderr.txt"), "");
}

}  // namespace
