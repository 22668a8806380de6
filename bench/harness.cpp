/*
 * Wraps Google Benchmark to time sides registered with AddSide and collect raw per-repetition
 * times. AddSide registers each Side under a group prefix with manual timing; RunSides then runs
 * the used groups in fixed order, each filtered by its prefix, while Collector strips the prefix
 * and stores per-repetition seconds or an error in Timings. All AddSide calls must come before the
 * one RunSides call. The Print functions turn those timings into tab-separated rows from medians.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <benchmark/benchmark.h>

namespace ltbench {

namespace {

// A side is registered as "<group>/<name>", so that a group is run by its
// prefix.
const char* const kGroupPrefix[] = {"warm/", "dropped-caches/", "large-writes/"};
constexpr size_t kGroups = std::size(kGroupPrefix);
bool g_group_used[kGroups] = {};

// Keeps every repetition's time instead of printing; the table is ours.
class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(Timings* timings) : timings_(timings) {}

    // Returning true lets the run go on; nothing is printed.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or stddev are skipped; only raw repetitions are kept.
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string& registered = run.run_name.function_name;
            // Removes the group prefix, so "warm/ifs-ours" is stored as "ifs-ours", the name given
            // to AddSide.
            const std::string name = registered.substr(registered.find('/') + 1);
            if (run.error_occurred)
                timings_->failures[name] = run.error_message;
            else if (run.iterations > 0)
                timings_->seconds[name].push_back(run.real_accumulated_time /
                                                  static_cast<double>(run.iterations));
        }
    }

private:
    Timings* timings_;
};

double Now(Side::Clock clock)
{
    timespec now;
    // The monotonic clock is unaffected by changes to the wall clock.
    clock_gettime(clock == Side::Clock::kWall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void TimeSide(benchmark::State& state, const Side& side)
{
    for (auto _ : state) {
        // prepare runs before start is read, so it is never timed.
        if (side.prepare && !side.prepare()) {
            // Leaving the loop after skipping stops any further pass from running.
            state.SkipWithError("preparing the data failed");
            break;
        }
        const double start = Now(side.clock);
        const bool done = side.work();
        const double took = Now(side.clock) - start;
        if (!done) {
            state.SkipWithError("the run failed");
            break;
        }
        state.SetIterationTime(took);
    }
}

}  // namespace

bool TakeOption(int* argc, char** argv, const char* option)
{
    for (int i = 1; i < *argc; ++i) {
        if (strcmp(argv[i], option) == 0) {
            // Shifts later arguments left; only the first occurrence is removed.
            std::copy(argv + i + 1, argv + *argc, argv + i);
            --*argc;
            return true;
        }
    }
    return false;
}

std::string TakeValue(int* argc, char** argv, const char* option)
{
    // The bound requires a following value, so an option given last is left in argv and "" is
    // returned.
    for (int i = 1; i + 1 < *argc; ++i) {
        if (strcmp(argv[i], option) == 0) {
            const std::string value = argv[i + 1];
            std::copy(argv + i + 2, argv + *argc, argv + i);
            *argc -= 2;
            return value;
        }
    }
    return "";
}

bool InUnitSandbox()
{
    const char* sandbox = getenv("LT_UNIT_SANDBOX");
    // Only the exact value "1" counts.
    return sandbox != nullptr && strcmp(sandbox, "1") == 0;
}

void AddSide(const std::string& name, int repetitions, const Side& side, Group group, int passes)
{
    const int index = static_cast<int>(group);
    g_group_used[index] = true;
    const std::string registered = kGroupPrefix[index] + name;
    // The lambda holds its own copy of side, so the caller's Side need not outlive the call.
    benchmark::RegisterBenchmark(registered.c_str(),
                                 [side](benchmark::State& state) { TimeSide(state, side); })
        ->Iterations(passes)
        ->Repetitions(repetitions)
        ->UseManualTime();
}

Timings RunSides(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Inserted after the program name, or first when argv is empty, so Initialize still sees the
    // program name first.
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Timings timings;
    Collector collector(&timings);
    for (size_t group = 0; group < kGroups; ++group) {
        // Groups run in the enum's order; each call interleaves only that group's repetitions.
        if (g_group_used[group])
            benchmark::RunSpecifiedBenchmarks(&collector, std::string("^") + kGroupPrefix[group]);
    }
    benchmark::Shutdown();
    return timings;
}

// Taken by value so sorting leaves the caller's vector alone.
double Median(std::vector<double> values)
{
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // Even count averages the middle pair: {3, 1, 2, 4} sorts to give (2 + 3) / 2 = 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MedianSeconds(const Timings& timings, const std::string& name)
{
    auto found = timings.seconds.find(name);
    // A recorded failure wins over any times the side produced.
    if (found == timings.seconds.end() || timings.failures.count(name) != 0)
        return -1.0;
    return Median(found->second);
}

std::string Thousands(int count)
{
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each group of three from the right, but never after a minus sign:
        // -123456 gives "-123,456".
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string FormatSeconds(double seconds)
{
    if (seconds < 0)
        return "-";
    char text[32];
    // 0.0234 falls in the middle band and prints as "23.4 ms".
    if (seconds >= 1.0)
        snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    else
        snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    return text;
}

std::string Verdict(double ratio, double most, const std::string& fault)
{
    // A fault outranks any ratio, however good.
    if (!fault.empty())
        return "no (" + fault + ")";
    if (ratio < 0)
        return "no (not measured)";
    return ratio <= most ? "yes" : "no";
}

void PrintRow(const std::string& label, const std::string& ours, const std::string& peer,
              double ratio, const std::string& target, const std::string& met)
{
    char ratio_text[32] = "-";
    if (ratio >= 0)
        snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
    printf("%s\t%s\t%s\t%s\t%s\t%s\n", label.c_str(), ours.c_str(), peer.c_str(), ratio_text,
           target.c_str(), met.c_str());
    // Each row appears as soon as it is made, even when stdout is a pipe.
    fflush(stdout);
}

void PrintPairRow(const Timings& timings, const std::string& label, const std::string& ours,
                  const std::string& peer, double most, const std::string& fault)
{
    const double ours_time = MedianSeconds(timings, ours);
    const double peer_time = MedianSeconds(timings, peer);
    std::string problem = fault;
    // A caller's fault comes first; otherwise the first failure, ours before peer, is named.
    for (const std::string* side : {&ours, &peer}) {
        auto failed = timings.failures.find(*side);
        if (problem.empty() && failed != timings.failures.end())
            problem = *side + ": " + failed->second;
    }
    // Either side missing gives -1, which Verdict reports as not measured.
    const double ratio = ours_time > 0 && peer_time > 0 ? ours_time / peer_time : -1.0;
    char target[32];
    snprintf(target, sizeof target, "<= %.2f", most);
    PrintRow(label, FormatSeconds(ours_time), FormatSeconds(peer_time), ratio, target,
             Verdict(ratio, most, problem));
}

void PrintRecordRow(const Timings& timings, const std::string& label, const std::string& ours,
                    const std::string& peer, const std::string& fault)
{
    const double ours_time = MedianSeconds(timings, ours);
    const double peer_time = MedianSeconds(timings, peer);
    // A fault goes into the last column; side failures appear only as "-" times and no ratio.
    PrintRow(label, FormatSeconds(ours_time), FormatSeconds(peer_time),
             ours_time > 0 && peer_time > 0 ? ours_time / peer_time : -1, "record",
             fault.empty() ? "-" : fault);
}

}  // namespace ltbench
