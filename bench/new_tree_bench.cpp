/*
 * Times the copy of a tree that has no copy yet, over two trees made under the data folder: many 4
 * KiB files and fewer 5 MiB ones. AddNewTreeCases writes both trees once, then registers three
 * sides per tree (DebugUtilCopyFolder, cp -a then sync, rsync -a then sync). Each side copies into
 * its own sibling folder and is preceded by Settle. PrintNewTreeRows must get the same data folder
 * and sizes, because it rebuilds the same NewTree values to find the side names and checks the
 * ".ours" copy left by the last run.
 */
#include "new_tree_bench.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bench_files.h"
#include "peer.h"
#include "transfer/folder_copy.h"

namespace ltbench {

namespace {

// Both trees put files whose n / 100 is equal into one folder; for example, file 250 goes to
// "<tree>/2/250.log".
constexpr int kFilesPerFolder = 100;
constexpr uint64_t kSmallSize = 4096;
// 5 << 20 is 5,242,880 bytes.
constexpr uint64_t kLargeSize = 5ull << 20;

// One case; Small and Large build the same value on every call, so registering and printing agree
// on the side names.
struct NewTree {
    std::string key;    // the sides' names begin with it
    std::string label;  // the rows' case
    std::string tree;
    int files;
    Group group;
};

NewTree Small(const std::string& data, const NewTreeSizes& sizes)
{
    return {"new-small", "7 new tree, " + Thousands(sizes.small_files) + " files of 4 KiB",
            data + "/new-small", sizes.small_files, Group::kWarm};
}

NewTree Large(const std::string& data, const NewTreeSizes& sizes)
{
    return {"new-large", "7 new tree, " + Thousands(sizes.large_files) + " files of 5 MiB",
            data + "/new-large", sizes.large_files, Group::kLargeWrites};
}

std::string FilePath(const std::string& tree, int n)
{
    return tree + "/" + std::to_string(n / kFilesPerFolder) + "/" + std::to_string(n) + ".log";
}

// Removes any earlier tree first, so that a rerun starts over. It makes each folder when that
// folder's first file (n % 100 == 0) comes up, which relies on writing files in order of n. It
// stops at the first failure and leaves a partial tree.
bool MakeTree(const std::string& tree, int files, uint64_t size)
{
    if (!RemoveTree(tree) || mkdir(tree.c_str(), 0755) != 0)
        return false;
    for (int n = 0; n < files; ++n) {
        const std::string folder = tree + "/" + std::to_string(n / kFilesPerFolder);
        if (n % kFilesPerFolder == 0 && mkdir(folder.c_str(), 0755) != 0)
            return false;
        if (!WritePatternFile(FilePath(tree, n), size, n))
            return false;
    }
    return true;
}

// Every side starts with no copy, nothing dirty, and the tree cached (from
// emptied caches where this process may empty them).
std::function<bool()> Settle(const NewTree& t, const std::string& copy)
{
    // Captures by value: the lambda outlives the NewTree and strings it was built from, which are
    // locals of AddNewTreeCases.
    return [t, copy] {
        // The previous run's copy is removed, so that every run copies into a folder that does not
        // exist.
        if (!RemoveTree(copy))
            return false;
        // When the caches cannot be dropped, or dropping fails, sync at least flushes the previous
        // copy's dirty pages, so that their writeback does not fall into the timed work.
        if (!CanDropCaches() || !DropCaches())
            sync();
        // Every file is read back into the cache before the walk of the tree; one unreadable file
        // fails the side.
        for (int n = 0; n < t.files; ++n) {
            if (!WarmFile(FilePath(t.tree, n)))
                return false;
        }
        return WarmTree(t.tree);
    };
}

void AddTree(const NewTree& t, int repetitions)
{
    // Each tool has its own destination, so that no copy finds another tool's files, and PrintTree
    // can check ours alone.
    const std::string ours = t.tree + ".ours", cp = t.tree + ".cp", rsync = t.tree + ".rsync";
    AddSide(t.key + "-ours", repetitions,
            {Settle(t, ours),
             [=] { return DebugUtilCopyFolder(t.tree.c_str(), ours.c_str()) == 0; }},
            t.group);
    AddSide(t.key + "-cp", repetitions,
            {Settle(t, cp), [=] { return RunTool({"cp", "-a", t.tree, cp}) && RunTool({"sync"}); }},
            t.group);
    // The trailing slashes make rsync copy the tree's contents into the destination folder rather
    // than a folder inside it.
    AddSide(t.key + "-rsync", repetitions,
            {Settle(t, rsync),
             [=] { return RunTool({"rsync", "-a", t.tree + "/", rsync + "/"}) && RunTool({"sync"}); }},
            t.group);
}

// `most` is the bound on ours against cp (1.2 for the small tree, 1.05 for the large one). The
// rsync row is recorded without a bound. Both rows carry the same fault, which is empty unless
// CompareTrees reports a difference.
void PrintTree(const Timings& timings, const NewTree& t, double most)
{
    const std::string difference = CompareTrees(t.tree, t.tree + ".ours");
    const std::string fault = difference.empty() ? "" : "copy: " + difference;
    PrintPairRow(timings, t.label + " (cp -a + sync)", t.key + "-ours", t.key + "-cp", most, fault);
    PrintRecordRow(timings, t.label + " (rsync -a + sync)", t.key + "-ours", t.key + "-rsync", fault);
}

}  // namespace

// Both trees are made before any side is registered, so a failure on either tree registers
// nothing.
bool AddNewTreeCases(const std::string& data, const NewTreeSizes& sizes)
{
    const NewTree small = Small(data, sizes), large = Large(data, sizes);
    if (!MakeTree(small.tree, sizes.small_files, kSmallSize) ||
        !MakeTree(large.tree, sizes.large_files, kLargeSize))
        return false;
    AddTree(small, sizes.repetitions);
    AddTree(large, sizes.repetitions);
    return true;
}

void PrintNewTreeRows(const Timings& timings, const std::string& data, const NewTreeSizes& sizes)
{
    PrintTree(timings, Small(data, sizes), 1.2);
    PrintTree(timings, Large(data, sizes), 1.05);
}

}  // namespace ltbench
