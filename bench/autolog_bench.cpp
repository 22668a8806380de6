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

#include LT_AUTOLOG_CYCLE_HEADER
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "harness.h"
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

void PrintRows(int cycles, const std::vector<double>& unchanged, long resident_growth,
               int descriptors_first, int descriptors_last)
{
    const std::string count = cycles >= 1000 ? "1,000" : std::to_string(cycles);
    ltbench::PrintRow("6 autolog, one unchanged cycle",
                      ltbench::FormatSeconds(ltbench::Median(unchanged)), "-", -1, "record", "-");
    char growth[32];
    snprintf(growth, sizeof growth, "%+ld KiB", resident_growth);
    ltbench::PrintRow("6 autolog, resident memory growth over " + count + " cycles", growth, "-",
                      -1, "< 1024 KiB", resident_growth < 1024 ? "yes" : "no");
    const std::string descriptors =
        std::to_string(descriptors_first) + " -> " + std::to_string(descriptors_last);
    ltbench::PrintRow(
        "6 autolog, open descriptors after cycle 1 -> " + count, descriptors, "-", -1, "unchanged",
        descriptors_first >= 0 && descriptors_first == descriptors_last ? "yes" : "no");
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

    RunAutoLogCycle(folder);
    const long resident_first = ResidentKiB();
    const int descriptors_first = OpenDescriptors();
    std::vector<double> unchanged;
    for (int cycle = 2; cycle <= cycles; ++cycle)
        unchanged.push_back(TimedCycle(folder));
    const long resident_last = ResidentKiB();
    const int descriptors_last = OpenDescriptors();
    EndBackgroundCommands();

    PrintRows(cycles, unchanged, resident_last - resident_first, descriptors_first,
              descriptors_last);
    return 0;
}
