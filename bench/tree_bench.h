#ifndef LOGTRAWLER_BENCH_TREE_BENCH_H
#define LOGTRAWLER_BENCH_TREE_BENCH_H

// The mirror of a log tree that holds everything already (unchanged) or
// lacks what 1% of its files gained (grown): DebugToolCopyFolderDiff against
// rsync over the same pair.

#include <string>
#include <vector>

#include "harness.h"

namespace ltbench {

struct TreeSizes {
    int files;                // the compared tree, spread 100 files a folder
    std::vector<int> scaled;  // the sizes ours is timed at per file, `files` among them
    int repetitions;
    bool dropped_caches;  // also time the unchanged tree from empty caches
    bool variants;        // also time rsync followed by sync on the grown tree
};

// Makes the trees under `data` and registers the sides; false when the
// data could not be made.
bool AddTreeCases(const std::string& data, const TreeSizes& sizes);

// The rows of the cases, with the check that each mirror holds what the
// resume gives: the source's bytes, no more and no less.
void PrintTreeRows(const Timings& timings, const std::string& data, const TreeSizes& sizes);

}  // namespace ltbench

#endif
