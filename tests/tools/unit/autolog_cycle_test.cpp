// The autolog collection cycle over a small unit, its services played by
// the test: the first cycle and a later one into the same folder, and the
// cycle's stop points.
#include <cerrno>
#include <csignal>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "played_services.h"
#include "support/unit_env.h"
#include "tools/autolog.h"
#include "transfer/command.h"
#include "transfer/watched_calls.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

// Every cycle in these tests writes into this one folder: SetUp creates it and points
// g_usboutputpath at it, and Out() builds the paths the assertions read under it.
const char kFolder[] = "/fs/out/autolog_20261212120000";

// Copies a stub program's bytes to a new path, then sets mode 0755, since the rewritten file is
// not guaranteed to be executable; SetUp uses this to put CheckSystemResources and
// audioarbitration_viewer under /tmp.
void CopyProgram(const std::string& from, const std::string& to)
{
    WriteFile(to, ReadFile(from));
    chmod(to.c_str(), 0755);
}

// Rewrites the whole file as its old contents plus `text`; the first test uses it to make the live
// pas_debug.log grow between two cycles.
void Append(const std::string& path, const std::string& text)
{
    WriteFile(path, ReadFile(path) + text);
}

// The framing of a cycle in the log (its collectors' own lines left out),
// each time stamp written as S. A collector's message without a line break
// leaves the next framing line behind it on the same line.
std::vector<std::string> Framing(const std::string& log)
{
    // regex_search starts the match at the first framing word anywhere in the line, so text a
    // collector left without a line break before it is dropped: "xyzCopying df <stamp> +\n" keeps
    // only "Copying df <stamp> +\n".
    static const std::regex step("(Copy start|Copy end|Copying |Redirect).*\n$");
    // The spaces on both sides mean that only a 14-digit stamp standing between a step's name and
    // its +/- mark becomes S.
    static const std::regex stamp(" \\d{14} ");
    std::vector<std::string> lines;
    for (const std::string& line : lt_test::Lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, step))
            lines.push_back(std::regex_replace(m.str(0), stamp, " S "));
    }
    return lines;
}

// Framing that both first and later cycles write, ending with the two opening lines of the pidin
// step; the tests Join the tail that differs to it.
const std::vector<std::string> kEveryCycle = {
    "Copy start\n",
    "Copying screenshot S +\n",
    "Copying screenshot S -\n",
    "Copying /fs/rwdata/logs S +\n",
    "Copying /fs/rwdata/logs S -\n",
    "Copying /fs/rwdata/dumps S +\n",
    "Copying /fs/rwdata/dumps S -\n",
    "Copying /fs/tmpfs/touch_screen_log.txt S +\n",
    "Copying /fs/tmpfs/touch_screen_log.txt S -\n",
    "Copying /fs/rwdata/keldlogs S +\n",
    "Copying /fs/rwdata/keldlogs S -\n",
    "Copying DPS log S +\n",
    "Copying DPS log S -\n",
    "Copying df S +\n",
    "Copying df S -\n",
    "Copying pidin, audio arbitration viewer and showmem S +\n",
    "Copying pidin and audio arbitration viewer S +\n",
};

// `a` is taken by value, so kEveryCycle itself is never changed by a Join.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AutoLogCycleTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Clears autolog run state left by an earlier test, so this test's first cycle behaves as
        // a first cycle.
        ResetAutoLogRun();
        // pid lists the background children that Command_Execute started; emptying it makes the
        // counts below, and TearDown's kills, cover only this test.
        pid.clear();
        lt_test::MakeDirs("/fs/rwdata/keldlogs/archive");
        WriteFile("/fs/rwdata/keldlogs/pas_debug.log", "pas: live 1\n");
        WriteFile("/fs/rwdata/keldlogs/pas_debug.log.0", "pas: backup 0\n");
        WriteFile("/fs/rwdata/keldlogs/archive/keld_0001.log", "keld: archived\n");
        lt_test::MakeDirs("/fs/rwdata/logs");
        WriteFile("/fs/rwdata/logs/syslog.txt", "system log\n");
        lt_test::MakeDirs("/fs/tmpfs");
        WriteFile("/fs/tmpfs/touch_screen_log.txt", "touch: down\n");
        lt_test::MakeDirs("/fs/rwdata/params");
        WriteFile("/fs/rwdata/params/vehicle.cfg", "model=sim\n");
        // The autolog section names one copyfile, so each cycle also copies vehicle.cfg into the
        // folder, which the first test checks.
        WriteFile("/tmp/util_config.xml",
                  "<utilconfig><autolog><copyfile>/fs/rwdata/params/vehicle.cfg</copyfile>"
                  "</autolog></utilconfig>\n");
        lt_test::MakeDirs("/fs/images/tamo_cache");
        WriteFile("/fs/images/tamo_cache/manifest.xml", "<packages/>\n");
        CopyProgram("/opt/unit/stubs/CheckSystemResources", "/tmp/CheckSystemResources");
        CopyProgram("/opt/unit/stubs/audioarbitration_viewer", "/tmp/audioarbitration_viewer");
        lt_test::MakeDirs(kFolder);
        // Bounded by the size of g_usboutputpath, so a path that is too long is cut short rather
        // than written past the buffer.
        snprintf(g_usboutputpath, sizeof g_usboutputpath, "%s", kFolder);
        // Sends the utility log to /fs/autolog.log, which Log() and ClearLog() read and empty.
        SetLogFileName("/fs", "autolog.log");
    }
    // The background commands of a first cycle end with the test.
    void TearDown() override
    {
        // Each child still running, such as sloginfo -tw, gets SIGTERM and is then reaped, so no
        // process from one test outlives it.
        for (int child : pid) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        pid.clear();
    }

    static std::string Log() { return ReadFile("/fs/autolog.log"); }
    static void ClearLog() { WriteFile("/fs/autolog.log", ""); }
    static std::string Out(const std::string& name) { return std::string(kFolder) + "/" + name; }
};

TEST_F(AutoLogCycleTest, TheFirstCycleCopiesEverythingOnceAndLaterOnesFollowWhatGrows)
{
    lt_test::PlayedServices services;
    RunAutoLogCycle(kFolder);
    EXPECT_EQ(Framing(Log()),
              Join(kEveryCycle, {
                                    "Copying sloginfo S +\n",
                                    "Copying sloginfo S -\n",
                                    "Copying checksystemresources S +\n",
                                    "Copying checksystemresources S -\n",
                                    "Copying interrogator log S +\n",
                                    "Copying interrogator log S -\n",
                                    "Copying /fs/images/tamo_cache S +\n",
                                    "Copying /fs/images/tamo_cache S -\n",
                                    "Copy end\n",
                                }));
    EXPECT_EQ(ListDir(Out("keldlogs")),
              (std::vector<std::string>{"archive", "pas_debug.log", "pas_debug.log.0"}));
    EXPECT_EQ(ReadFile(Out("keldlogs/archive/keld_0001.log")), "keld: archived\n");
    EXPECT_EQ(ReadFile(Out("keldlogs/pas_debug.log.0")), "pas: backup 0\n");
    EXPECT_EQ(ReadFile(Out("tamo_cache/manifest.xml")), "<packages/>\n");
    EXPECT_EQ(ReadFile(Out("vehicle.cfg")), "model=sim\n");
    EXPECT_TRUE(Exists(Out("sloginfo.log")));
    EXPECT_TRUE(Exists(Out("Interrogator_Log.xml")));
    EXPECT_TRUE(Exists(Out("screenshot.bmp")));
    EXPECT_FALSE(Exists(Out("ls_tamo_cache.txt")));
    // waitpid with WNOHANG returns 0 only for a child that has not ended yet, so this shows that
    // both commands are still running.
    ASSERT_EQ(pid.size(), 2u);  // sloginfo -tw and CheckSystemResources, still running
    for (int child : pid)
        EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);

    // Between the cycles the live log grows, the unit rotates in a new
    // backup and the package cache gains a package.
    Append("/fs/rwdata/keldlogs/pas_debug.log", "pas: live 2\n");
    // A rotated-in backup and a new package that the second cycle must not copy: it follows only
    // the growing live log and lists the cache instead.
    WriteFile("/fs/rwdata/keldlogs/pas_debug.log.1", "pas: backup 1\n");
    WriteFile("/fs/images/tamo_cache/pkg_0002.bin", "package\n");
    // Empties the log so that Framing sees the second cycle alone.
    ClearLog();
    RunAutoLogCycle(kFolder);
    EXPECT_EQ(Framing(Log()), Join(kEveryCycle, {
                                                    "Redirecting the ls -al of /fs/images/tamo_cache\n",
                                                    "Redirected the ls -al of /fs/images/tamo_cache\n",
                                                    "Copy end\n",
                                                }));
    EXPECT_EQ(ReadFile(Out("keldlogs/pas_debug.log")), "pas: live 1\npas: live 2\n");
    EXPECT_FALSE(Exists(Out("keldlogs/pas_debug.log.1")));
    EXPECT_FALSE(Exists(Out("tamo_cache/pkg_0002.bin")));
    const std::string listing = ReadFile(Out("ls_tamo_cache.txt"));
    EXPECT_NE(listing.find("pkg_0002.bin"), std::string::npos) << listing;
    EXPECT_NE(listing.find("manifest.xml"), std::string::npos) << listing;
    EXPECT_EQ(pid.size(), 2u);
}

// Each cycle's files, and the log up to its last line, are on the device
// when the cycle ends.
TEST_F(AutoLogCycleTest, EachCycleFlushesTheStickBeforeItsLastLine)
{
    lt_test::PlayedServices services;
    std::string log_at_flush;
    int flushes = 0;
    // Each flush bumps the count and keeps a snapshot of the log, so after a cycle log_at_flush
    // holds the log as it stood at the last flush.
    lt_test::FlushHook hook([&] {
        ++flushes;
        log_at_flush = Log();
    });
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        ClearLog();
        const int before = flushes;
        RunAutoLogCycle(kFolder);
        EXPECT_GE(flushes, before + 1);
        // After that last flush only "Copy end\n" may follow; any later line would be missing from
        // the device.
        EXPECT_EQ(log_at_flush + "Copy end\n", Log());
    }
}

TEST_F(AutoLogCycleTest, TheOpeningLinesThatAreNotFreshRepeatTheStampBeforeThem)
{
    lt_test::PlayedServices services;
    RunAutoLogCycle(kFolder);
    const std::string log = Log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m,
                                  std::regex("Copying pidin and audio arbitration viewer (\\d{14}) \\+\n"
                                             "Copying sloginfo (\\d{14}) \\+\n")))
        << log;
    // The sloginfo opening line repeats the stamp on the pidin line before it rather than taking a
    // fresh one.
    EXPECT_EQ(m[1], m[2]);
    ASSERT_TRUE(std::regex_search(log, m,
                                  std::regex("Copying /fs/rwdata/logs (\\d{14}) -\n"
                                             "Copying /fs/rwdata/dumps (\\d{14}) \\+\n")))
        << log;
    // In the same way, the dumps opening line repeats the closing stamp of the logs step.
    EXPECT_EQ(m[1], m[2]);
}

TEST_F(AutoLogCycleTest, ACycleOfARunThatIsEndingRunsNoStep)
{
    // With the run already ending, the cycle writes only its start and end lines; the message
    // count going from 1 to 0 shows that the cycle still finishes its own message.
    g_AutoLog_Terminate = 1;
    timeout_msg_count = 1;
    // An older failure still in errno is no reason to ask the I/O error
    // policy, which would read it as a full stick.
    errno = ENOSPC;
    RunAutoLogCycle(kFolder);
    EXPECT_EQ(Log(), "Copy start\nCopy end\n");
    EXPECT_TRUE(ListDir(kFolder).empty());
    EXPECT_EQ(timeout_msg_count.load(), 0u);
    EXPECT_TRUE(pid.empty());
}

// Removing the folder makes the cycle's first check fail with errno 2, so the I/O error policy
// runs and sets g_AutoLog_Terminate.
TEST_F(AutoLogCycleTest, AFolderGoneBeforeTheCycleAsksThePolicyWhichEndsTheRun)
{
    SetIOErrorCallback(AutoLogErrorCallback);
    timeout_msg_count = 1;
    lt_test::RemoveTree(kFolder);
    ClearLog();
    RunAutoLogCycle(kFolder);
    EXPECT_EQ(Log(),
              "Copy start\n"
              "DebugToolHandleIOError +\n"
              "Error No = 2, Text = No such file or directory\n"
              "Entered to exit\n"
              "AutoLogErrorCallback +\n"
              "g_term_send = 0\n"
              "g_AutoLog_Terminate = 1\n"
              "AutoLogErrorCallback -\n"
              "DebugToolHandleIOError -\n"
              "Copy end\n");
    // The count works out as 1 - 1 + 1 = 1: the cycle finishes its own message, and the callback
    // posts one that is still waiting.
    EXPECT_EQ(g_AutoLog_Terminate.load(), 1);
    // The cycle's own message is finished; the one the callback posted waits.
    EXPECT_EQ(timeout_msg_count.load(), 1u);
}

TEST_F(AutoLogCycleTest, AStickPulledDuringACycleStopsItAtTheNextStopPoint)
{
    SetIOErrorCallback(AutoLogErrorCallback);
    timeout_msg_count = 1;
    ClearLog();
    {
        // The callback given to the played services removes the folder after the screenshot step
        // has started; the braces end the services before the assertions read the log.
        lt_test::PlayedServices services([] { lt_test::RemoveTree(kFolder); });
        RunAutoLogCycle(kFolder);
    }
    EXPECT_EQ(Framing(Log()), (std::vector<std::string>{
                                  "Copy start\n",
                                  "Copying screenshot S +\n",
                                  "Copying screenshot S -\n",
                                  "Copy end\n",
                              }));
    // The configured copy is the first step to find the folder gone.
    EXPECT_NE(Log().find("Entered to exit\nAutoLogErrorCallback +\n"), std::string::npos) << Log();
    EXPECT_EQ(g_AutoLog_Terminate.load(), 1);
    EXPECT_TRUE(pid.empty());
    // The cycle's own message is finished; the one the callback posted waits.
    EXPECT_EQ(timeout_msg_count.load(), 1u);
    EXPECT_FALSE(Exists(kFolder));
}

TEST_F(AutoLogCycleTest, AFullStickEndsTheRunWithItsLineAndStopsTheBackgroundCommands)
{
    // Exec-style argument list ending in nullptr; the const_cast is needed only because the list
    // holds non-const char pointers.
    char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    // Starts a long sleep in the background, which adds its process id to pid; the full stick must
    // end it.
    ASSERT_EQ(Command_Execute("sleep", args, 0, 1, false), 1);
    const int sleeper = pid.back();
    lt_test::MakeDirs("/fs/usb0/out");
    lt_test::FillUp("/fs/usb0");
    // EXPECT_EXIT runs AutoLogTask in a child process and expects exit code 1; the log is a file,
    // so the parent can read what the child wrote.
    EXPECT_EXIT(
        {
            lt_test::PlayedServices services;
            AutoLogTask("/fs/usb0/out");
        },
        ::testing::ExitedWithCode(1), "");
    const std::string log = Log();
    // The expected tail copies the log's own text exactly and ends without a line break after the
    // process id.
    const std::string tail = "Error No = 28, Text = No space left on device\n"
                             "Abnormal Terminaltion\n"
                             "Successfully terminated " +
                             std::to_string(sleeper);
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    int status = 0;
    // The sleeper was started before the death test, so it is this process's child and can be
    // reaped here, and its status shows that SIGTERM ended it.
    ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
    // Already reaped, so TearDown must not signal or wait on that id again.
    pid.clear();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
