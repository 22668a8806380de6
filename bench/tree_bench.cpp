/*
 * Sets up and reports three mirror cases. First, an unchanged tree of sizes.files files mirrored
 * by DebugToolCopyFolderDiff against rsync -a, warm and also with dropped caches when possible.
 * Second, the same mirror over trees of several sizes, timed in thread CPU time to give a per-file
 * cost. Third, a grown copy in which every hundredth file gained 4 KiB, against rsync --append.
 * AddTreeCases builds every tree and registers the sides, and PrintTreeRows reads the medians
 * afterwards, checking each ".ours" mirror with CompareTrees. g_grown is filled by MakeGrownTree
 * and read by the grown sides' prepare step.
 */
#include "tree_bench.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "bench_files.h"
#include "peer.h"
#include "transfer/folder_copy.h"

namespace ltbench {

namespace {

// A tree gets files / 100 folders, and never fewer than one.
constexpr int kFilesPerFolder = 100;
// For 10,000 files, indexes 0, 100, …, 9,900 grow: 100 files.
constexpr int kGrownEvery = 100;  // 1% of the files
constexpr uint64_t kGrowth = 4096;
// This caps the passes per timing. Without it, 1,000 files against a largest tree of 100,000 would
// take 100 passes.
constexpr int kMostPasses = 10;

// A file of the grown tree and its length before it grew.
struct GrownFile {
    std::string name;
    int64_t old_size;
};

// Holds names relative to the grown tree, so ShrinkGrown can apply them to either mirror.
std::vector<GrownFile> g_grown;

std::string TreePath(const std::string& data, int files)
{
    return data + "/tree" + std::to_string(files);
}

// cp -a keeps modes and times, so the copy starts out matching its source.
bool CopyTree(const std::string& from, const std::string& to)
{
    return RunTool({"cp", "-a", from, to});
}

// The trailing slashes copy the contents into `to` itself.
bool Rsync(const std::string& from, const std::string& to, bool append)
{
    if (append)
        return RunTool({"rsync", "-a", "--append", from + "/", to + "/"});
    return RunTool({"rsync", "-a", from + "/", to + "/"});
}

bool Mirror(const std::string& from, const std::string& to)
{
    return DebugToolCopyFolderDiff(from.c_str(), to.c_str(), false) == 0;
}

// A source tree and the mirror ours keeps of it; `names` gets the files'
// paths in the tree.
bool MakeTreeAndMirror(const std::string& tree, int files, std::vector<std::string>* names)
{
    if (!RemoveTree(tree) || !RemoveTree(tree + ".ours"))
        return false;
    const int folders = std::max(1, files / kFilesPerFolder);
    *names = MakeLogTree(tree, files, folders, static_cast<uint64_t>(files));
    // Succeeds only when MakeLogTree made exactly `files` files and cp -a then made the starting
    // mirror.
    return names->size() == static_cast<size_t>(files) && CopyTree(tree, tree + ".ours");
}

// Each side starts from a page cache that holds both trees, but with CPU
// caches that do not.
std::function<bool()> Warm(const std::string& tree, const std::string& mirror)
{
    return [tree, mirror] {
        // ScrubCpuCaches comes after warming, because reading the trees fills the CPU caches.
        if (!WarmTree(tree) || !WarmTree(mirror))
            return false;
        ScrubCpuCaches();
        return true;
    };
}

// AddTreeCases leaves both destinations matching the tree, so each timed run finds nothing to
// copy. The cold sides use DropCaches as their only preparation and run in their own group.
void AddUnchanged(const std::string& tree, int repetitions, bool dropped_caches)
{
    const std::string ours = tree + ".ours", peer = tree + ".rsync";
    AddSide("unchanged-ours", repetitions, {Warm(tree, ours), [=] { return Mirror(tree, ours); }});
    AddSide("unchanged-rsync", repetitions,
            {Warm(tree, peer), [=] { return Rsync(tree, peer, false); }});
    if (!dropped_caches)
        return;
    AddSide("unchanged-cold-ours", repetitions, {DropCaches, [=] { return Mirror(tree, ours); }},
            Group::kDroppedCaches);
    AddSide("unchanged-cold-rsync", repetitions,
            {DropCaches, [=] { return Rsync(tree, peer, false); }}, Group::kDroppedCaches);
}

// Puts a mirror of the grown tree back to the length each grown file had
// before, as a mirror made one cycle earlier holds it.
bool ShrinkGrown(const std::string& mirror)
{
    // The previous run appended 4 KiB to each grown file in this mirror. Truncating back to
    // old_size lets every repetition copy the same growth.
    for (const GrownFile& file : g_grown) {
        if (truncate((mirror + "/" + file.name).c_str(), file.old_size) != 0)
            return false;
    }
    return true;
}

std::function<bool()> BeforeGrowth(const std::string& tree, const std::string& mirror)
{
    return [tree, mirror] {
        // The shortened copies are on the disk before the flushes of the
        // run are timed.
        if (!ShrinkGrown(mirror))
            return false;
        sync();
        // Warm returns a lambda, and it is called here at once. The grown files are then read
        // again so that the new bytes are cached.
        if (!Warm(tree, mirror)())
            return false;
        for (const GrownFile& file : g_grown) {
            if (!WarmFile(tree + "/" + file.name))
                return false;
        }
        return true;
    };
}

// A copy of the compared tree and both mirrors of it, after which every
// hundredth file of the copy grows by 4 KiB.
bool MakeGrownTree(const std::string& tree, const std::vector<std::string>& names,
                   const std::string& grown)
{
    // Both mirrors are made before anything grows, so that each holds the tree as it was one cycle
    // earlier.
    if (!RemoveTree(grown) || !RemoveTree(grown + ".ours") || !RemoveTree(grown + ".rsync") ||
        !CopyTree(tree, grown) || !CopyTree(grown, grown + ".ours") ||
        !Rsync(grown, grown + ".rsync", false))
        return false;
    g_grown.clear();
    for (size_t i = 0; i < names.size(); i += kGrownEvery) {
        const std::string path = grown + "/" + names[i];
        // old_size is taken before the append; ShrinkGrown relies on it.
        g_grown.push_back({names[i], FileSize(path)});
        if (!AppendPattern(path, kGrowth, i))
            return false;
    }
    return true;
}

// Ours is not followed by sync; only the variant adds one to rsync.
void AddGrown(const std::string& grown, int repetitions, bool variants)
{
    const std::string ours = grown + ".ours", peer = grown + ".rsync";
    AddSide("grown-ours", repetitions,
            {BeforeGrowth(grown, ours), [=] { return Mirror(grown, ours); }});
    AddSide("grown-rsync", repetitions,
            {BeforeGrowth(grown, peer), [=] { return Rsync(grown, peer, true); }});
    if (variants)
        AddSide("grown-rsync-sync", repetitions,
                {BeforeGrowth(grown, peer),
                 [=] { return Rsync(grown, peer, true) && RunTool({"sync"}); }});
}

// For example, 0.0125 s over 10,000 files gives "1.25 us/file". A negative time, meaning
// unmeasured, gives "-". Callers pass files = 1 for values already per file.
std::string PerFile(double seconds, int files)
{
    if (seconds < 0)
        return "-";
    char text[32];
    snprintf(text, sizeof text, "%.2f us/file", seconds * 1e6 / files);
    return text;
}

std::string MirrorFault(const std::string& tree)
{
    const std::string difference = CompareTrees(tree, tree + ".ours");
    return difference.empty() ? "" : "mirror: " + difference;
}

void PrintScaleRows(const Timings& timings, const std::string& data, const TreeSizes& sizes)
{
    // -1 marks "no size measured yet" for both bounds.
    double least = -1, most = -1;
    std::string fault;
    for (int files : sizes.scaled) {
        const double seconds = MedianSeconds(timings, "scaled-" + std::to_string(files));
        // Only the first fault is kept: an unmeasured size, or else the first mirror that differs.
        if (seconds < 0 && fault.empty())
            fault = Thousands(files) + " files not measured";
        if (fault.empty())
            fault = MirrorFault(TreePath(data, files));
        if (seconds >= 0) {
            const double per_file = seconds / files;
            least = least < 0 ? per_file : std::min(least, per_file);
            most = std::max(most, per_file);
        }
        PrintRow("2 unchanged tree, " + Thousands(files) + " files, ours per file (CPU time)",
                 PerFile(seconds, files), "-", -1, "record", "-");
    }
    // For example, 2.0 us and 2.6 us per file give 1.30, within 1.50. With no size measured, least
    // stays -1 and so does the spread.
    const double spread = least > 0 ? most / least : -1;
    PrintRow("2 unchanged tree, per-file CPU time, highest / lowest", PerFile(most, 1),
             PerFile(least, 1), spread, "<= 1.50", Verdict(spread, 1.5, fault));
}

// Our mirror over trees of each size, by the CPU time of the walk (with a
// warm cache it waits for nothing); a smaller tree is walked a few times
// within one time, so that its time is not too short to measure well.
bool AddScaledTrees(const std::string& data, const TreeSizes& sizes)
{
    // Passes are largest / files, clamped to 1..10. With sizes of 1,000, 10,000 and 100,000 they
    // come to 10, 10 and 1.
    const int largest = *std::max_element(sizes.scaled.begin(), sizes.scaled.end());
    for (int files : sizes.scaled) {
        const std::string tree = TreePath(data, files);
        std::vector<std::string> names;
        // The size equal to sizes.files reuses the tree AddTreeCases has already made, so
        // AddTreeCases must make it first.
        if (files != sizes.files && !MakeTreeAndMirror(tree, files, &names))
            return false;
        AddSide("scaled-" + std::to_string(files), sizes.repetitions,
                {Warm(tree, tree + ".ours"), [=] { return Mirror(tree, tree + ".ours"); },
                 Side::Clock::kThreadCpu},
                Group::kWarm, std::min(kMostPasses, std::max(1, largest / files)));
    }
    return true;
}

}  // namespace

bool AddTreeCases(const std::string& data, const TreeSizes& sizes)
{
    const std::string tree = TreePath(data, sizes.files);
    std::vector<std::string> names;
    // A fresh ".rsync" mirror is filled once here, so that the timed rsync runs find it current.
    if (!MakeTreeAndMirror(tree, sizes.files, &names) || !RemoveTree(tree + ".rsync") ||
        !Rsync(tree, tree + ".rsync", false))
        return false;
    AddUnchanged(tree, sizes.repetitions, sizes.dropped_caches);
    if (!AddScaledTrees(data, sizes))
        return false;
    // `names` comes from the first MakeTreeAndMirror; the grown tree copies that tree.
    if (!MakeGrownTree(tree, names, data + "/grown"))
        return false;
    AddGrown(data + "/grown", sizes.repetitions, sizes.variants);
    return true;
}

void PrintTreeRows(const Timings& timings, const std::string& data, const TreeSizes& sizes)
{
    const std::string tree = TreePath(data, sizes.files);
    const std::string count = Thousands(sizes.files);
    // One comparison serves the warm row and the cold row, since both use the same ".ours" mirror.
    const std::string unchanged_fault = MirrorFault(tree);
    PrintPairRow(timings, "2 unchanged tree, " + count + " files, warm (rsync -a)",
                 "unchanged-ours", "unchanged-rsync", 0.5, unchanged_fault);
    if (sizes.dropped_caches)
        PrintPairRow(timings, "2 unchanged tree, " + count + " files, caches dropped (rsync -a)",
                     "unchanged-cold-ours", "unchanged-cold-rsync", 1.0, unchanged_fault);
    else
        PrintRow("2 unchanged tree, " + count + " files, caches dropped (rsync -a)", "-", "-", -1,
                 "<= 1.00", "skipped (needs root)");
    PrintScaleRows(timings, data, sizes);
    // The trailing space joins this text to each row's tool text.
    const std::string grown = "3 grown tree, 1% of " + count + " files +4 KiB ";
    PrintPairRow(timings, grown + "(rsync -a --append)", "grown-ours", "grown-rsync", 0.5,
                 MirrorFault(data + "/grown"));
    if (sizes.variants)
        PrintRecordRow(timings, grown + "(rsync -a --append + sync)", "grown-ours",
                       "grown-rsync-sync");
}

}  // namespace ltbench
