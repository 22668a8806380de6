#ifndef LOGTRAWLER_BENCH_HARNESS_H
#define LOGTRAWLER_BENCH_HARNESS_H

// Times our routine and its peer side by side with Google Benchmark and
// prints the rows of bench/run's table.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ltbench {

// One side of a case: what puts the data back in the case's starting state
// before each repetition (not timed), and the timed work. Each returns false
// when it failed; the side is then reported as failed, never timed.
struct Side {
    // Wall time, or the CPU time of the timing thread alone: for work that
    // waits for nothing (a walk over cached folders), so that other load on
    // a shared machine, which stretches a long run more than a short one,
    // does not count.
    enum class Clock { kWall, kThreadCpu };

    std::function<bool()> prepare;
    std::function<bool()> work;
    Clock clock = Clock::kWall;
};

// The sides run in groups, one group after the other, each group's
// repetitions in one random order: first those that start from warm caches,
// then those that empty the caches (so that they never take the cache from
// under a warm side, which would then warm a 100,000-file tree from the disk
// before each run), last those that write large files (the disk goes on
// writing back and discarding their deleted copies for a while, which would
// weigh on any flush timed after them).
enum class Group { kWarm, kDroppedCaches, kLargeWrites };

// Takes `option` out of argv, leaving the rest (Google Benchmark's own
// options) in place. True when it was there.
bool TakeOption(int* argc, char** argv, const char* option);

// Takes `option` and the value after it out of argv; the value, or "".
std::string TakeValue(int* argc, char** argv, const char* option);

// True inside scripts/unit-sandbox, where the unit's fixed paths lead to a
// unit folder of our own rather than the host's.
bool InUnitSandbox();

// Registers a side under `name`, to be timed `repetitions` times. Each time
// is the mean of `passes` runs, each after its own prepare: for work too
// short to be timed well in one run.
void AddSide(const std::string& name, int repetitions, const Side& side, Group group = Group::kWarm,
             int passes = 1);

struct Timings {
    std::map<std::string, std::vector<double>> seconds;  // per repetition
    std::map<std::string, std::string> failures;
};

// Times every side registered, group by group. Within a group the random
// order lets a drift of the machine (write-back, other load) weigh on ours
// and the peer alike. `argv` may carry Google Benchmark's own options, but
// not a filter.
Timings RunSides(int argc, char** argv);

// Median of the values, or a negative number when there are none.
double Median(std::vector<double> values);

// Median of the repetitions of `name`, or a negative number when it has
// none (it failed).
double MedianSeconds(const Timings& timings, const std::string& name);

// A count with a comma between thousands: "100,000".
std::string Thousands(int count);

// "1.234 s", "23.4 ms", "812 us".
std::string FormatSeconds(double seconds);

// The verdict of a ratio against the highest ratio that meets the target:
// "yes", "no", or "no (<fault>)" when the result was wrong or missing.
std::string Verdict(double ratio, double most, const std::string& fault);

// One row of the table, tab-separated: case, ours, peer, ratio (none when
// negative), target, met.
void PrintRow(const std::string& label, const std::string& ours, const std::string& peer,
              double ratio, const std::string& target, const std::string& met);

// The row of a case timed as two sides: their medians, ours / peer, and the
// verdict against `most`. `fault` names a result that came out wrong.
void PrintPairRow(const Timings& timings, const std::string& label, const std::string& ours,
                  const std::string& peer, double most, const std::string& fault);

// The same for a pair timed for the record only, with no target.
void PrintRecordRow(const Timings& timings, const std::string& label, const std::string& ours,
                    const std::string& peer, const std::string& fault = "");

}  // namespace ltbench

#endif
