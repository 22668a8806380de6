// The status line as an engineer sees it: the tools run in the unit sandbox
// in a terminal of tmux's, whose screen the test reads as the engineer
// would (tmux capture-pane), over a unit laid out and served by unitsim.
#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"

namespace {

using lt_test::Lines;
using lt_test::ReadFile;
using lt_test::WriteFile;

// A shell word of `text`.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One terminal of a tmux server of the test's own, running one command;
// the pane stays when the command ends, so that its last screen can be read.
class Terminal {
public:
    Terminal(const std::string& folder, const std::string& command, int columns)
        : tmux_("tmux -S " + Quoted(folder + "/tmux" + std::to_string(++count_) + ".socket") + " -f " +
                Quoted(folder + "/tmux.conf"))
    {
        WriteFile(folder + "/tmux.conf", "set -g remain-on-exit on\nset -g history-limit 50000\n");
        lt_test::CommandOutput(tmux_ + " new-session -d -x " + std::to_string(columns) +
                               " -y 50 " + Quoted(command));
    }
    ~Terminal() { lt_test::CommandOutput(tmux_ + " kill-server 2>/dev/null"); }

    // The screen and what scrolled off it, each line as the terminal shows
    // it, without the blanks at its end; lines the terminal wrapped are one.
    std::vector<std::string> Screen() const
    {
        std::vector<std::string> lines;
        for (std::string line : Lines(lt_test::CommandOutput(tmux_ + " capture-pane -p -J -S - -E -"))) {
            line.erase(line.find_last_not_of(" \n") + 1);
            lines.push_back(line);
        }
        while (!lines.empty() && (lines.back().empty() || lines.back().rfind("Pane is dead", 0) == 0))
            lines.pop_back();
        return lines;
    }
    // The first line of the screen that matches `pattern`; "" when none does.
    std::string LineLike(const std::regex& pattern) const
    {
        for (const std::string& line : Screen()) {
            if (std::regex_match(line, pattern))
                return line;
        }
        return "";
    }
    // The command's exit status once it has ended; -1 while it runs.
    int Status() const
    {
        const std::string status = lt_test::CommandOutput(tmux_ + " display -p '#{pane_dead} #{pane_dead_status}'");
        return status.rfind("1 ", 0) == 0 ? atoi(status.c_str() + 2) : -1;
    }

private:
    static int count_;
    std::string tmux_;
};
int Terminal::count_ = 0;

constexpr int kColumns = 120;
const char kClock[] = "[0-9]+:[0-9]{2}";

class ProgressTest : public lt_test::DevLogUnitTest {
protected:
    // The command line that runs the utility with `args` in the unit
    // sandbox, its process id in the unit folder's "pid".
    std::string Command(const std::vector<std::string>& args) const
    {
        std::string command;
        for (const std::string& word : lt_test::SandboxCommand(unit_, Tool(args), InUnit(), Pid()))
            command += (command.empty() ? "" : " ") + Quoted(word);
        return command;
    }
    std::string Pid() const { return unit_.Path("/pid"); }

    // Waits until a line of the terminal's screen matches `pattern`; that
    // line, or "" when none came.
    static std::string WaitForLine(const Terminal& terminal, const std::string& pattern)
    {
        const std::regex wanted(pattern);
        std::string found;
        WaitFor([&] { return !(found = terminal.LineLike(wanted)).empty(); });
        return found;
    }
    // Waits for the terminal's command to end; its exit status.
    static int Ended(const Terminal& terminal)
    {
        int status = -1;
        WaitFor([&] { return (status = terminal.Status()) >= 0; });
        return status;
    }

    // pidin waits until the test has seen what it wants to see.
    void HoldPidinUntilReleased() const
    {
        WriteFile(unit_.Path("/bin/pidin"),
                  "#!/bin/sh\nwhile [ ! -e /tmp/release ]; do sleep 0.05; done\n"
                  "exec /opt/unit/stubs/pidin \"$@\"\n");
        chmod(unit_.Path("/bin/pidin").c_str(), 0755);
    }
    void Release() const { WriteFile(unit_.Path("/tmp/release"), ""); }

    static std::string Summary(const std::string& tool, const std::string& ending)
    {
        return tool + ": " + ending + ", " + kClock + ", output in /fs/usb0/" + tool + "_[0-9]{14}";
    }

    // No line of the screen holds anything of a status line of `tool`.
    static void ExpectNoStatusLine(const std::vector<std::string>& screen, const std::string& tool)
    {
        for (const std::string& line : screen)
            EXPECT_EQ(line.find(tool + "  "), std::string::npos) << line;
    }
};

TEST_F(ProgressTest, FastDevLogShowsItsStepAndLeavesItsSummary)
{
    HoldPidinUntilReleased();
    Terminal terminal(unit_.dir(), Command({"fastdevlog"}), kColumns);
    const std::string line =
        WaitForLine(terminal, std::string("fastdevlog  step 7/8 Copying pidin and audio arbitration viewer ") +
                             kClock + "  pidin [0-9]+ s of 60 s  run " + kClock);
    EXPECT_NE(line, "");
    EXPECT_LT(line.size(), static_cast<size_t>(kColumns));
    Release();
    EXPECT_EQ(Ended(terminal), 0);

    const std::vector<std::string> screen = terminal.Screen();
    ASSERT_EQ(screen.size(), 3u) << ::testing::PrintToString(screen);
    EXPECT_TRUE(std::regex_match(screen[0], std::regex("g_usboutputpath = /fs/usb0/fastdevlog_[0-9]{14}")));
    EXPECT_TRUE(std::regex_match(screen[1], std::regex("p_szPath : /fs/usb0/fastdevlog_[0-9]{14}")));
    EXPECT_TRUE(std::regex_match(screen[2], std::regex(Summary("fastdevlog", "completed")))) << screen[2];
}

TEST_F(ProgressTest, ATerminalThatCannotRedrawGetsEveryStepOfFastDevLogOnALineOfItsOwn)
{
    Terminal terminal(unit_.dir(), "TERM=dumb " + Command({"fastdevlog"}), kColumns);
    EXPECT_EQ(Ended(terminal), 0);
    std::vector<std::string> screen = terminal.Screen();
    ASSERT_EQ(screen.size(), 11u) << ::testing::PrintToString(screen);
    const char* const steps[] = {"Capturing screen",
                                 "Copying DPS",
                                 "Copying sloginfo",
                                 "Copying df",
                                 "Copying mmc_get_act",
                                 "CopyfromConfig\\(fastdevlog\\)",
                                 "Copying pidin and audio arbitration viewer",
                                 "Copying Interrogator log"};
    for (size_t i = 0; i < 8; ++i) {
        const std::string step = "fastdevlog  step " + std::to_string(i + 1) + "/8 " + steps[i] + "  run " + kClock;
        EXPECT_TRUE(std::regex_match(screen[2 + i], std::regex(step))) << screen[2 + i];
    }
    EXPECT_TRUE(std::regex_match(screen[10], std::regex(Summary("fastdevlog", "completed")))) << screen[10];
}

TEST_F(ProgressTest, AutoLogShowsItsCyclesAndLeavesItsSummaryWhenStopped)
{
    HoldPidinUntilReleased();
    // Wide enough for the whole line: while pidin is held past the period,
    // the line says that the next cycle comes at once.
    Terminal terminal(unit_.dir(), Command({"autolog", "5"}), 200);
    EXPECT_NE(WaitForLine(terminal, std::string("autolog  cycle 1  step 9/13 Copying pidin, audio arbitration "
                                               "viewer and showmem ") +
                                   kClock + "  pidin [0-9]+ s of 60 s  (next cycle (in " + kClock +
                                   "|at once)  )?run " + kClock),
              "")
        << ::testing::PrintToString(terminal.Screen());
    Release();
    EXPECT_NE(WaitForLine(terminal, std::string("autolog  cycle [0-9]+  done  last cycle [0-9.]+ m?s  next cycle in ") +
                                   kClock + "  run " + kClock),
              "")
        << ::testing::PrintToString(terminal.Screen());
    const pid_t pid = atoi(ReadFile(Pid()).c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(Ended(terminal), 0);

    const std::vector<std::string> screen = terminal.Screen();
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(std::regex_match(
        screen.back(), std::regex("autolog: stopped by signal, [0-9]+:[0-9]{2}, [0-9]+ cycles?, output in "
                                  "/fs/usb0/autolog_[0-9]{14}")))
        << screen.back();
    ExpectNoStatusLine(screen, "autolog");
}

TEST_F(ProgressTest, ATerminalThatCannotRedrawGetsEveryStepOfAnAutoLogCycle)
{
    Terminal terminal(unit_.dir(), "TERM=dumb " + Command({"autolog", "5"}), kColumns);
    WaitForLine(terminal, "autolog  cycle 1  step 13/13 Copying /fs/images/tamo_cache  run [0-9:]+");
    kill(atoi(ReadFile(Pid()).c_str()), SIGTERM);
    EXPECT_EQ(Ended(terminal), 0);
    std::vector<std::string> steps;
    for (const std::string& line : terminal.Screen()) {
        if (line.rfind("autolog  cycle 1  step ", 0) == 0)
            steps.push_back(line.substr(0, line.find("  run ")));
    }
    ASSERT_EQ(steps.size(), 13u) << ::testing::PrintToString(terminal.Screen());
    EXPECT_EQ(steps[0], "autolog  cycle 1  step 1/13 Copying screenshot");
    EXPECT_EQ(steps[1], "autolog  cycle 1  step 2/13 CopyfromConfig(autolog)");
    EXPECT_EQ(steps[12], "autolog  cycle 1  step 13/13 Copying /fs/images/tamo_cache");
}

// With standard error a file nothing of the line is written anywhere: the
// file holds only what the run's own commands say there.
TEST_F(ProgressTest, StandardErrorToAFileGetsNothingNew)
{
    const std::string err = unit_.Path("/stderr.txt");
    Terminal fastdevlog(unit_.dir(), Command({"fastdevlog"}) + " 2>" + Quoted(err), kColumns);
    EXPECT_EQ(Ended(fastdevlog), 0);
    EXPECT_EQ(ReadFile(err), "");
    const std::vector<std::string> screen = fastdevlog.Screen();
    ASSERT_EQ(screen.size(), 2u) << ::testing::PrintToString(screen);  // the two lines before the log file

    lt_test::RemoveTree(Pid());
    Terminal autolog(unit_.dir(), Command({"autolog", "5"}) + " 2>" + Quoted(err), kColumns);
    const std::string name = RunFolder("autolog");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(unit_.Path("/fs/usb0/" + name + "/logtrawler.autolog.log"))
                                         .find("Copy end\n") != std::string::npos; }));
    kill(atoi(ReadFile(Pid()).c_str()), SIGTERM);
    EXPECT_EQ(Ended(autolog), 0);
    // The background commands' shells note the end of what they ran.
    for (const std::string& line : Lines(ReadFile(err)))
        EXPECT_EQ(line, "Terminated\n");
    ExpectNoStatusLine(autolog.Screen(), "autolog");
}

// paramlog's log goes to standard output: with a status line on the same
// terminal it is byte for byte what it is without one, and the screen shows
// it whole, the summary after it.
TEST_F(ProgressTest, ParamLogsStandardOutputIsWhatItAlwaysWas)
{
    // Enough files for the status line to be drawn between the log's lines.
    for (int i = 0; i < 1500; ++i)
        WriteFile(unit_.Path("/fs/rwdata/params/calibration/c" + std::to_string(i) + ".cal"), "cal\n");
    const lt_test::RunResult plain = Run({"paramlog"});
    ASSERT_EQ(plain.status, 0);
    lt_test::RemoveTree(unit_.Path("/fs/usb0"));
    lt_test::MakeDirs(unit_.Path("/fs/usb0"));

    const std::string out = unit_.Path("/stdout.txt");
    Terminal redirected(unit_.dir(), Command({"paramlog"}) + " >" + Quoted(out), kColumns);
    EXPECT_EQ(Ended(redirected), 0);
    EXPECT_EQ(Normalized(ReadFile(out), "paramlog"), Normalized(plain.out, "paramlog"));
    ASSERT_EQ(redirected.Screen().size(), 1u);
    EXPECT_TRUE(std::regex_match(redirected.Screen()[0], std::regex(Summary("paramlog", "completed"))));

    lt_test::RemoveTree(unit_.Path("/fs/usb0"));
    lt_test::MakeDirs(unit_.Path("/fs/usb0"));
    Terminal shared(unit_.dir(), Command({"paramlog"}), kColumns);
    EXPECT_EQ(Ended(shared), 0);
    std::vector<std::string> screen = shared.Screen();
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(std::regex_match(screen.back(), std::regex(Summary("paramlog", "completed"))));
    screen.pop_back();
    std::string shown;
    for (const std::string& line : screen)
        shown += line + "\n";
    EXPECT_EQ(Normalized(shown, "paramlog"), Normalized(plain.out, "paramlog"));
}

}  // namespace
