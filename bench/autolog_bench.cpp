// Runs the AutoLog collection cycle over and over into one output folder, on
// a simulated unit where nothing changes, and reports what hours of autolog
// would show: the time of one unchanged cycle, the growth of the resident
// memory and the count of open descriptors. Runs only inside the unit
// sandbox, over a unit laid out by unitsim whose services run beside it
// (bench/run sees to both); the unit's programs are the sandbox's stubs.
//
//   scripts/unit-sandbox --unit DIR --bind BUILD -- lt_autolog_bench [--quick]

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tools/autolog.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "harness.h"
#include "record/run_record.h"
#include "transfer/command.h"

namespace {

const char kOutput[] = "/fs/usb0/autolog_bench";

long ResidentKiB()
{
    FILE* status = fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status != nullptr && fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    }
    if (status != nullptr)
        fclose(status);
    return kib;
}

int OpenDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int count = -1;  // the listing's own descriptor
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count - 2;  // . and ..
}

double TimedCycle(char* folder)
{
    const auto start = std::chrono::steady_clock::now();
    RunAutoLogCycle(folder);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// The commands the first cycle left running end as they would at the end of
// the run.
void EndBackgroundCommands()
{
    for (int child : pid) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
}

// What a run of cycles leaves to report.
struct Steady {
    int cycles = 0;
    std::vector<double> unchanged;  // the time of every cycle after the first
    long resident_first = -1;       // KiB after the first cycle,
    long resident_settled = -1;     // after cycle kSettledAfter,
    long resident_last = -1;        // after the last
    int descriptors_first = -1;
    int descriptors_last = -1;
};

// Where the allocator has taken what it keeps for good: growth after it
// would be a leak.
constexpr int kSettledAfter = 10;

std::string KiB(long kib)
{
    char text[32];
    snprintf(text, sizeof text, "%+ld KiB", kib);
    return text;
}

void PrintRows(const Steady& run)
{
    const std::string count = ltbench::Thousands(run.cycles);
    ltbench::PrintRow("6 autolog, one unchanged cycle",
                      ltbench::FormatSeconds(ltbench::Median(run.unchanged)), "-", -1, "record",
                      "-");
    const long growth = run.resident_last - run.resident_first;
    ltbench::PrintRow("6 autolog, resident memory growth over " + count + " cycles", KiB(growth),
                      "-", -1, "< 1024 KiB", growth < 1024 ? "yes" : "no");
    ltbench::PrintRow("6 autolog, resident memory growth from cycle " +
                          ltbench::Thousands(kSettledAfter) + " to " + count,
                      KiB(run.resident_last - run.resident_settled), "-", -1, "record", "-");
    const std::string descriptors =
        std::to_string(run.descriptors_first) + " -> " + std::to_string(run.descriptors_last);
    const bool same = run.descriptors_first >= 0 && run.descriptors_first == run.descriptors_last;
    ltbench::PrintRow("6 autolog, open descriptors after cycle 1 -> " + count, descriptors, "-", -1,
                      "unchanged", same ? "yes" : "no");
}

Steady RunCycles(char* folder, int cycles)
{
    Steady run;
    run.cycles = cycles;
    RunAutoLogCycle(folder);
    run.resident_first = ResidentKiB();
    run.descriptors_first = OpenDescriptors();
    for (int cycle = 2; cycle <= cycles; ++cycle) {
        run.unchanged.push_back(TimedCycle(folder));
        if (cycle == kSettledAfter)
            run.resident_settled = ResidentKiB();
    }
    run.resident_last = ResidentKiB();
    run.descriptors_last = OpenDescriptors();
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ltbench::InUnitSandbox()) {
        fprintf(stderr, "lt_autolog_bench: runs only inside scripts/unit-sandbox\n");
        return 2;
    }
    const int cycles = ltbench::TakeOption(&argc, argv, "--quick") ? 100 : 1000;
    if (DirectoryExists("/fs/rwdata/logs") == 0 || CreateFolder(kOutput) != 0) {
        fprintf(stderr, "lt_autolog_bench: no laid-out unit, or no stick to write to\n");
        return 1;
    }
    char folder[256];
    snprintf(folder, sizeof folder, "%s", kOutput);
    snprintf(g_usboutputpath, sizeof g_usboutputpath, "%s", kOutput);
    SetLogFileName(folder, "logtrawler.autolog.log");
    // As a run of the tool does: every cycle ends with the run's record.
    BeginRunRecord("autolog", folder, "logtrawler.autolog.log");

    const Steady run = RunCycles(folder, cycles);
    EndBackgroundCommands();
    PrintRows(run);
    return 0;
}
