// How soon a stop ends a run: SIGTERM at random moments of fulldevlog and
// autolog runs, each timed from the signal to the end of the process. Runs
// only inside the unit sandbox, over a unit laid out by unitsim whose
// services run beside it (bench/run sees to both); the runs are the
// utility's own program, started here as children.
//
//   scripts/unit-sandbox --unit DIR --bind BUILD -- lt_stop_bench [--quick]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_files.h"
#include "harness.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The utility beside the benchmark's folder in the build.
std::string Utility(const char* self)
{
    std::string path = self;
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/logtrawler";
}

pid_t Start(const std::string& utility, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {utility};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One run to its end without a signal: how long the moments may range.
double WholeRun(const std::string& utility, const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    const pid_t child = Start(utility, args);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return Seconds(Clock::now() - start);
}

// SIGTERM after `delay` seconds; the seconds from the signal to the end.
double StopAfter(const std::string& utility, const std::vector<std::string>& args, double delay)
{
    const pid_t child = Start(utility, args);
    if (child <= 0)
        return -1;
    usleep(static_cast<useconds_t>(delay * 1e6));
    const auto sent = Clock::now();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return Seconds(Clock::now() - sent);
}

struct Stops {
    std::vector<double> seconds;
};

Stops StopAtRandom(const std::string& utility, const std::vector<std::string>& args, double span,
                   int signals, std::mt19937& random)
{
    std::uniform_real_distribution<double> moment(0.0, span);
    Stops stops;
    for (int i = 0; i < signals; ++i) {
        ltbench::RemoveTree("/fs/usb0/stops");
        mkdir("/fs/usb0/stops", 0755);
        stops.seconds.push_back(StopAfter(utility, args, moment(random)));
    }
    ltbench::RemoveTree("/fs/usb0/stops");
    return stops;
}

void PrintStopRow(const std::string& label, const Stops& stops)
{
    const double slowest = *std::max_element(stops.seconds.begin(), stops.seconds.end());
    const bool ran = *std::min_element(stops.seconds.begin(), stops.seconds.end()) >= 0;
    const std::string count = std::to_string(stops.seconds.size());
    ltbench::PrintRow(label + ", slowest end of " + count + " SIGTERMs at random moments",
                      ltbench::FormatSeconds(slowest), "-", -1, "<= 1 s",
                      !ran ? "no (a run did not start)" : slowest <= 1.0 ? "yes" : "no");
    ltbench::PrintRow(label + ", median end", ltbench::FormatSeconds(ltbench::Median(stops.seconds)),
                      "-", -1, "record", "-");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ltbench::InUnitSandbox()) {
        fprintf(stderr, "lt_stop_bench: runs only inside scripts/unit-sandbox\n");
        return 2;
    }
    const bool quick = ltbench::TakeOption(&argc, argv, "--quick");
    const int signals = quick ? 5 : 20;
    const std::string utility = Utility(argv[0]);
    std::mt19937 random(20261213);
    mkdir("/fs/usb0/stops", 0755);
    const std::vector<std::string> fulldevlog = {"fulldevlog", "/fs/usb0/stops"};
    const double span = WholeRun(utility, fulldevlog);
    PrintStopRow("14 stop, fulldevlog", StopAtRandom(utility, fulldevlog, span, signals, random));
    // autolog: its first cycle and the waits between cycles, two periods.
    PrintStopRow("14 stop, autolog 5", StopAtRandom(utility, {"autolog", "5", "/fs/usb0/stops"}, 10.0,
                                                   signals, random));
    return 0;
}
