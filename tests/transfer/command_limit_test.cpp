// The time a command may take and the stop that does not wait for it: a
// command past its limit, or running when a stop is asked for, is ended with
// everything it started.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/spawn.h"
#include "platform/stop_signal.h"
#include "transfer/command.h"
#include "transfer_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using lt_test::ReadFile;

const char kChild[] = LT_CHILD_FIXTURE;
const char kOutput[] = "/fs/usb0/out/child.log";

class CommandLimitTest : public lt_test::TransferTest {
protected:
    // Runs the child fixture with `options`, its output into kOutput, waiting
    // at most `limit` seconds; the seconds the call took.
    static double Run(std::vector<std::string> options, int limit)
    {
        options.insert(options.begin(), kChild);
        std::vector<char*> argv;
        for (std::string& word : options)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const int fd = open(kOutput, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto start = Clock::now();
        EXPECT_EQ(Command_ExecuteLimited(kChild, argv.data(), 0, fd, 2, true, limit), 1);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The process ids the child printed.
    static std::vector<pid_t> Printed()
    {
        std::vector<pid_t> ids;
        for (const std::string& line : lt_test::Lines(ReadFile(kOutput)))
            ids.push_back(static_cast<pid_t>(atoi(line.c_str())));
        return ids;
    }

    // No process runs under the id: none at all, or one that ended and
    // waits to be reaped by whoever took it over.
    static bool Gone(pid_t id)
    {
        if (kill(id, 0) != 0 && errno == ESRCH)
            return true;
        const std::string stat = ReadFile("/proc/" + std::to_string(id) + "/stat");
        const size_t state = stat.rfind(')');
        return state != std::string::npos && stat.compare(state, 3, ") Z") == 0;
    }
};

TEST_F(CommandLimitTest, ACommandPastItsLimitIsEndedWithWhatItStarted)
{
    const double took = Run({"--print-pid", "--grandchild", "--sleep", "30"}, 1);
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 1.0 + 3.0);  // SIGTERM ends it; the bound is only generous
    EXPECT_EQ(Log(), std::string("Command ") + kChild + " stopped after 1 s\n");
    // What it wrote stays; it and its own child are gone.
    const std::vector<pid_t> ids = Printed();
    ASSERT_EQ(ids.size(), 2u) << ReadFile(kOutput);
    for (pid_t id : ids)
        EXPECT_TRUE(Gone(id)) << id;
}

// A process of the group that ended but is not yet collected (init may take
// seconds to collect one whose parent went first) does not hold the end of
// the group up until the grace is over.
TEST_F(CommandLimitTest, AnEndedProcessLeftInTheGroupDoesNotHoldItsEndUp)
{
    SpawnStreams streams;
    streams.own_group = true;
    char sleep_name[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    const int id = spawnvp(P_NOWAIT, "sleep", argv, streams);
    ASSERT_GT(id, 0);
    const pid_t ended = fork();
    if (ended == 0)
        _exit(setpgid(0, id) == 0 ? 0 : 1);
    siginfo_t info = {};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(info.si_status, 0);  // it joined the group, and waits to be collected

    const auto start = Clock::now();
    EXPECT_TRUE(EndCommandGroup(id));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, kCommandGraceMs / 1000.0 / 2);
    EXPECT_EQ(kill(id, 0), -1);  // the command itself was collected
    waitpid(ended, nullptr, 0);
}

TEST_F(CommandLimitTest, ACommandThatIgnoresSigtermIsKilledAfterItsGrace)
{
    const double took = Run({"--print-pid", "--ignore-term", "--sleep", "30"}, 1);
    EXPECT_GE(took, 1.0 + kCommandGraceMs / 1000.0);
    EXPECT_LT(took, 1.0 + kCommandGraceMs / 1000.0 + 3.0);
    const std::vector<pid_t> ids = Printed();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(Gone(ids[0]));
}

TEST_F(CommandLimitTest, ACommandWithinItsLimitIsLeftAlone)
{
    Run({"--print", "done", "--exit", "3"}, 30);
    EXPECT_EQ(ReadFile(kOutput), "done\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(CommandLimitTest, AStopEndsTheCommandAtOnce)
{
    std::thread stop([] {
        usleep(200000);
        RequestStop(SIGTERM);
    });
    const double took = Run({"--print-pid", "--sleep", "30"}, 60);
    stop.join();
    EXPECT_LT(took, 0.2 + 1.0);
    EXPECT_EQ(Log(), "");  // no limit was reached
    const std::vector<pid_t> ids = Printed();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(Gone(ids[0]));
}

TEST_F(CommandLimitTest, TheLimitAllowsForWhatTheCommandReads)
{
    const std::string image = "/tmp/big.img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(ftruncate(fd, 100LL << 20), 0);  // 100 MiB, sparse
    close(fd);
    EXPECT_EQ(CommandLimitSeconds(kHashImageCommand, image.c_str()),
              60 + 100 / kLimitMiBPerSecond);
    EXPECT_EQ(CommandLimitSeconds(kGzipTestCommand, image.c_str()), 60 + 100 / kLimitMiBPerSecond);
    EXPECT_EQ(CommandLimitSeconds(kHashImageCommand, "/tmp/missing.img"), 60);
    EXPECT_EQ(CommandLimitSeconds(kDfCommand, nullptr), 30);
    EXPECT_EQ(CommandLimitSeconds(kPidinCommand, nullptr), 60);
    // What runs in the background until the run ends has no limit.
    EXPECT_EQ(CommandLimitSeconds(kSloginfoFollowCommand, nullptr), 0);
    EXPECT_EQ(CommandLimitSeconds(kCheckSystemResourcesCommand, "/fs/usb0/out"), 0);
}

}  // namespace
