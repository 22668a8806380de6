#ifndef LOGTRAWLER_BENCH_BENCH_FILES_H
#define LOGTRAWLER_BENCH_BENCH_FILES_H

// The data the benchmarks run on, made under a temporary folder, and the
// page-cache state each case starts from.

#include <cstdint>
#include <string>
#include <vector>

namespace ltbench {

// Creates or replaces `path` with `size` bytes of a pattern that no file
// system stores as holes or in less space.
bool WritePatternFile(const std::string& path, uint64_t size, uint64_t seed);

// Appends `size` pattern bytes to an existing file.
bool AppendPattern(const std::string& path, uint64_t size, uint64_t seed);

// A tree of `files` log files spread over `folders` folders (0000/ ...),
// each of a few bytes to a few KiB. Returns the files' paths relative to
// `root`, or nothing when it failed.
std::vector<std::string> MakeLogTree(const std::string& root, int files, int folders,
                                     uint64_t seed);

bool RemoveTree(const std::string& path);

// True when both files hold the same bytes.
bool SameFile(const std::string& a, const std::string& b);

// Empty when the two trees hold the same folders and files with the same
// bytes; otherwise the first difference found, e.g. "0012/000345.log differs".
std::string CompareTrees(const std::string& a, const std::string& b);

// Reads the file (or `length` bytes of it from `offset`) so that it is cached.
bool WarmFile(const std::string& path, uint64_t offset = 0, uint64_t length = UINT64_MAX);

// The start of every timed whole copy: no copy at `copy`, nothing dirty,
// the source cached and, where this process may empty the caches (root),
// nothing else: a copy needs memory for all its pages, and when the page
// cache has filled the memory each copy first evicts, at a cost that varies
// from run to run far more than the copies differ.
bool SettleForCopy(const std::string& source, const std::string& copy);

// Reads the status of every entry, so that a walk finds them cached.
bool WarmTree(const std::string& root);

// Pushes the tree's metadata and every other recent data out of the CPU's
// own caches (not the page cache), by touching a buffer half again the size
// of the largest of them. A timed walk then starts the way a walk every few
// seconds does, after other work: whatever the tree's size, its entries come
// from memory, not from a CPU cache that a small tree happens to fit.
void ScrubCpuCaches();

// Writes back what is dirty, then empties the page, dentry and inode caches.
// False when this process may not (not root).
bool DropCaches();
bool CanDropCaches();

// The size of a file, or -1.
int64_t FileSize(const std::string& path);

}  // namespace ltbench

#endif
