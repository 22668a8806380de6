// Renders the index page of a long autolog run, as autolog does at the end
// of every cycle, over output folders of 10,000 and 100,000 files, and
// reports the time it takes (CPU time of the rendering thread: it waits for
// nothing) and the size of the page. Runs on the host: the page is made in
// memory from the record and the file list.
//
//   lt_index_page_bench [--quick]

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "record/index_page.h"
#include "record/record_format.h"

namespace {

// A run of two hours and three quarters at a 5-second period: its record
// holds every cycle and rotation, the steps of the latest cycle.
nlohmann::json LongAutologRun()
{
    const char* const steps[] = {"Copying screenshot", "CopyfromConfig(autolog)", "Copying /fs/rwdata/logs",
                                 "Copying /fs/rwdata/dumps", "Copying DPS log", "Copying df"};
    const int64_t start = 1797156610000;  // 2026-12-13T10:10:10Z
    nlohmann::json run = {{"format", 1}, {"tool", "autolog"}, {"folder", "autolog_20261213101010"},
                          {"log", "logtrawler.autolog.log"}, {"ending", "running"}, {"period", 5},
                          {"started", IsoUtc(start)}, {"cycle_count", 2000}};
    for (int i = 0; i < 2000; ++i) {
        nlohmann::json failed = i % 97 == 0 ? nlohmann::json{"Copying df"} : nlohmann::json::array();
        run["cycles"].push_back({{"number", i + 1}, {"started", IsoUtc(start + i * 5000)},
                                 {"ended", IsoUtc(start + i * 5000 + 900 + i % 7 * 100)}, {"failed", failed}});
        if (i % 40 == 0)
            run["rotations"].push_back({{"at", IsoUtc(start + i * 5000 + 300)}, {"from", "pas_debug.log"},
                                        {"to", "pas_debug.log.0"}});
    }
    const int64_t last = start + 1999 * 5000;
    for (int i = 0; i < 6; ++i)
        run["steps"].push_back({{"name", steps[i]}, {"started", IsoUtc(last + i * 150)},
                                {"ended", IsoUtc(last + i * 150 + 140)}, {"outcome", "done"},
                                {"lines", nlohmann::json::array()}});
    run["ended"] = IsoUtc(last + 1000);
    return run;
}

// `count` files as a long autolog run leaves them: most in the mirrored
// log tree, some dumps and PAS debug logs, sorted by path.
std::vector<RecordedFile> CollectedFiles(int count)
{
    std::vector<RecordedFile> files;
    const std::string digest(64, 'e');
    for (int i = 0; i < count; ++i) {
        char path[96];
        if (i % 10 == 0)
            snprintf(path, sizeof path, "dumps/core_%06d.core.gz", i);
        else if (i % 10 == 1)
            snprintf(path, sizeof path, "keldlogs/pas_debug_%06d.log", i);
        else
            snprintf(path, sizeof path, "logs/boot_%04d/service_%06d.log", i / 500, i);
        files.push_back({path, static_cast<uint64_t>(i) * 7919 % 400000 + 1, digest, false});
    }
    std::sort(files.begin(), files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = ltbench::TakeOption(&argc, argv, "--quick");
    const nlohmann::json run = LongAutologRun();
    const std::vector<int> counts = {10000, 100000};
    std::vector<std::vector<RecordedFile>> lists;
    std::vector<size_t> sizes(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        lists.push_back(CollectedFiles(counts[i]));
        ltbench::Side side;
        side.prepare = [] { return true; };
        side.work = [&run, &lists, &sizes, i] {
            sizes[i] = RenderIndexPage(run, lists[i]).size();
            return sizes[i] > 0;
        };
        side.clock = ltbench::Side::Clock::kThreadCpu;
        ltbench::AddSide("page-" + std::to_string(counts[i]), quick ? 5 : 15, side);
    }
    const ltbench::Timings timings = ltbench::RunSides(argc, argv);
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::string files = ltbench::Thousands(counts[i]) + " files";
        const double seconds = ltbench::MedianSeconds(timings, "page-" + std::to_string(counts[i]));
        ltbench::PrintRow("8 index page, " + files + ", 2,000 cycles (CPU time)",
                          seconds < 0 ? "failed" : ltbench::FormatSeconds(seconds), "-", -1, "record", "-");
        char size[32];
        snprintf(size, sizeof size, "%.1f KiB", sizes[i] / 1024.0);
        const bool small = sizes[i] > 0 && sizes[i] <= 300 * 1024;
        ltbench::PrintRow("8 index page, " + files + ": page size", size, "-", -1,
                          counts[i] == 10000 ? "<= 300 KiB" : "record",
                          counts[i] == 10000 ? (small ? "yes" : "no") : "-");
    }
    return 0;
}
