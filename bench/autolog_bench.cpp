// Runs the AutoLog collection cycle over and over into one output folder, on
// a simulated unit where nothing changes, and reports what hours of autolog
// would show: the time of one unchanged cycle, the growth of the resident
// memory and the count of open descriptors. Runs only inside the unit
// sandbox; the unit's programs are the sandbox's stubs.
//
//   scripts/unit-sandbox --unit DIR --bind BUILD -- lt_autolog_bench [--quick]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include LT_AUTOLOG_CYCLE_HEADER
#include "bench_files.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "harness.h"
#include "peer.h"
#include "transfer/command.h"
#include "unit_image.h"

namespace {

const char kOutput[] = "/fs/usb0/autolog_bench";
const char kBootCount[] = "7";

// The folders and files one cycle reads, each with something in it, and the
// device image the provisioning dump reads.
bool LayOutUnit()
{
    if (!ltbench::RunTool({"mkdir", "-p", "/fs/rwdata/logs", "/fs/rwdata/dumps",
                           "/fs/rwdata/keldlogs", "/fs/tmpfs", "/fs/images/tamo_cache", kOutput}) ||
        !ltbench::RunTool({"cp", "/opt/unit/stubs/CheckSystemResources", "/tmp/"}))
        return false;
    setenv("BOOT_COUNT", kBootCount, 1);
    const char* const files[] = {"/fs/rwdata/logs/7.log",
                                 "/fs/rwdata/logs/6.log",
                                 "/fs/rwdata/logs/syslog.txt",
                                 "/fs/rwdata/keldlogs/pas_debug.log",
                                 "/fs/rwdata/keldlogs/bt.txt",
                                 "/fs/tmpfs/touch_screen_log.txt",
                                 "/fs/images/tamo_cache/package.bin"};
    for (const char* file : files) {
        if (!ltbench::WritePatternFile(file, 4096, strlen(file)))
            return false;
    }
    return unitsim::WriteUnitImage("/unit/dev/hd0", unitsim::UnitImageOptions()) == 0;
}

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
    if (!LayOutUnit()) {
        fprintf(stderr, "lt_autolog_bench: could not lay out the unit\n");
        return 1;
    }
    char folder[256];
    snprintf(folder, sizeof folder, "%s", kOutput);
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
