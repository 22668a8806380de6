#ifndef LOGTRAWLER_BENCH_NEW_TREE_BENCH_H
#define LOGTRAWLER_BENCH_NEW_TREE_BENCH_H

// The copy of a tree the stick does not hold yet: DebugUtilCopyFolder
// against cp -a and rsync -a, each followed by sync, over the same tree.

#include <string>

#include "harness.h"

namespace ltbench {

struct NewTreeSizes {
    int small_files;  // files of 4 KiB, 100 a folder
    int large_files;  // files of 5 MiB, in one folder
    int repetitions;
};

// Makes both trees under `data` and registers the sides; false when the
// data could not be made.
bool AddNewTreeCases(const std::string& data, const NewTreeSizes& sizes);

// The rows, with the check that our copy holds the tree's bytes.
void PrintNewTreeRows(const Timings& timings, const std::string& data, const NewTreeSizes& sizes);

}  // namespace ltbench

#endif
