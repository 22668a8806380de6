// What the run record costs: a fastdevlog run with its record against the
// same run without it, and an unchanged autolog cycle over 10,000 mirrored
// files with and without the record written at its end. Runs only inside the
// unit sandbox, over a unit laid out by unitsim whose services run beside it
// (bench/run sees to both).
//
//   scripts/unit-sandbox --unit DIR [--stick-size N] --bind BUILD -- lt_record_bench [--quick] [--cycles-only]
//
// The cycle's row names the stick's file system: the record's two flushes
// cost what the device behind it takes to flush, nothing on a tmpfs stick.
// --cycles-only leaves out the fastdevlog row, for a second run of the
// cycles on another stick.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <vector>

#include "bench_files.h"
#include "frame/cmdline.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "harness.h"
#include "record/run_record.h"
#include "tools/autolog.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/command.h"

namespace {

const char kRuns[] = "/fs/usb0/runs";
const char kCycles[] = "/fs/usb0/autolog_cycles";

int g_run_number = 0;

bool FreshRoot(char (&root)[64])
{
    ltbench::RemoveTree(kRuns);
    snprintf(root, sizeof root, "%s/%d", kRuns, ++g_run_number);
    return mkdir(kRuns, 0755) == 0 && mkdir(root, 0755) == 0;
}

// One whole fastdevlog run into a fresh root, its record last as main
// writes it.
bool FastDevLogRun(const char* root)
{
    char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>("fastdevlog"),
                    const_cast<char*>(root)};
    // The lines before the tool names its log go to a file of the unit's,
    // not into the benchmark's rows on standard output.
    SetLogFileName("/tmp", "record_bench.log");
    CmdLineParam cursor(3, argv);
    char* tool = nullptr;
    cursor.GetNextParam(tool);
    FastDevLog(&cursor);
    FinishRunRecord(RunEnding::kCompleted, 0);
    return true;
}

void AddFastDevLogSides(int repetitions)
{
    static char root[64];
    for (bool with_record : {true, false}) {
        ltbench::Side side;
        side.prepare = [with_record] {
            PauseRunRecord(!with_record);
            return FreshRoot(root);
        };
        side.work = [] { return FastDevLogRun(root); };
        ltbench::AddSide(with_record ? "fastdevlog with record" : "fastdevlog without record",
                         repetitions, side);
    }
}

size_t FilesUnder(const char* folder)
{
    FILE* find = popen((std::string("find ") + folder + " -type f | wc -l").c_str(), "r");
    size_t count = 0;
    if (find != nullptr) {
        if (fscanf(find, "%zu", &count) != 1)
            count = 0;
        pclose(find);
    }
    return count;
}

double TimedCycle(char* folder)
{
    const auto start = std::chrono::steady_clock::now();
    RunAutoLogCycle(folder);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

struct Cycles {
    std::vector<double> with_record, without_record;
    size_t files = 0, kept = 0, looked = 0;
};

// Unchanged cycles into one folder, the record written after every other
// one, so that a drift of the machine weighs on both alike.
Cycles TimeUnchangedCycles(int pairs)
{
    Cycles cycles;
    char folder[256];
    snprintf(folder, sizeof folder, "%s", kCycles);
    if (CreateFolder(folder) != 0)
        return cycles;
    snprintf(g_usboutputpath, sizeof g_usboutputpath, "%s", kCycles);
    SetLogFileName(folder, "logtrawler.autolog.log");
    PauseRunRecord(false);
    BeginRunRecord("autolog", folder, "logtrawler.autolog.log");
    RecordPeriod(5);
    RunAutoLogCycle(folder);  // the first cycle copies everything
    RunAutoLogCycle(folder);
    for (int i = 0; i < pairs; ++i) {
        PauseRunRecord(true);
        cycles.without_record.push_back(TimedCycle(folder));
        PauseRunRecord(false);
        cycles.with_record.push_back(TimedCycle(folder));
    }
    cycles.files = FilesUnder(folder);
    cycles.kept = RecordedDigestsKept();
    cycles.looked = RecordedFilesLooked();
    for (int child : pid) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    return cycles;
}

// The file system the stick's folder is on, as the rows name it.
std::string StickKind()
{
    struct statfs fs;
    if (statfs("/fs/usb0", &fs) != 0)
        return "unknown";
    switch (fs.f_type) {
    case TMPFS_MAGIC:
        return "tmpfs";
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case MSDOS_SUPER_MAGIC:
        return "FAT";
    default: {
        char hex[32];
        snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
    }
}

void PrintCycleRows(const Cycles& c)
{
    const double with_record = ltbench::Median(c.with_record);
    const double without_record = ltbench::Median(c.without_record);
    const bool timed = with_record > 0 && without_record > 0;
    const bool met = timed && with_record <= 1.10 * without_record + 0.001;
    ltbench::PrintRow("13 record, unchanged autolog cycle over " +
                          ltbench::Thousands(static_cast<int>(c.files)) + " files, stick on " + StickKind() +
                          " (cycle without it)",
                      ltbench::FormatSeconds(with_record), ltbench::FormatSeconds(without_record),
                      timed ? with_record / without_record : -1, "<= 1.10 + 1 ms",
                      timed ? (met ? "yes" : "no") : "no (no cycle ran)");
    ltbench::PrintRow("13 record, digests kept / files in the folder",
                      std::to_string(c.kept), std::to_string(c.files), -1, "kept <= files",
                      c.kept <= c.files ? "yes" : "no");
    // Only the folders with news since the last record are looked at: in an
    // unchanged cycle those the cycle's own log lines and snapshots go to.
    ltbench::PrintRow("13 record, files an unchanged cycle's record asked the status of / files",
                      std::to_string(c.looked), std::to_string(c.files), -1, "record", "-");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ltbench::InUnitSandbox()) {
        fprintf(stderr, "lt_record_bench: runs only inside scripts/unit-sandbox\n");
        return 2;
    }
    const bool quick = ltbench::TakeOption(&argc, argv, "--quick");
    const bool cycles_only = ltbench::TakeOption(&argc, argv, "--cycles-only");
    if (DirectoryExists("/fs/rwdata/logs") == 0) {
        fprintf(stderr, "lt_record_bench: no laid-out unit\n");
        return 1;
    }
    // The unit's logs: 10,000 files in 100 folders for the mirror to keep.
    const int files = quick ? 2000 : 10000;
    if (ltbench::MakeLogTree("/fs/rwdata/logs/bench", files, 100, 13).empty()) {
        fprintf(stderr, "lt_record_bench: cannot lay out the logs\n");
        return 1;
    }
    if (!cycles_only) {
        AddFastDevLogSides(quick ? 5 : 150);
        const ltbench::Timings timings = ltbench::RunSides(argc, argv);
        ltbench::PrintPairRow(timings, "13 record, fastdevlog run (the run without it)",
                              "fastdevlog with record", "fastdevlog without record", 1.05, "");
    }
    PrintCycleRows(TimeUnchangedCycles(quick ? 10 : 100));
    return 0;
}
