/*
 * Builds the files, trees and cache states the benchmarks start from. Pattern is a seeded
 * generator whose output WritePattern streams into a file in 1 MiB chunks, so one seed always
 * gives the same bytes; MakeLogTree uses it both for file sizes and contents. ListTree walks a
 * tree with nftw into a sorted listing that CompareTrees and WarmTree rely on. The rest empties
 * the page cache, warms files into it, or evicts the CPU caches before a timed case.
 */
#include "bench_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/whole_write.h"

namespace ltbench {

namespace {

constexpr size_t kChunk = 1 << 20;

// xorshift64*: cheap enough to fill a gigabyte in well under a second.
struct Pattern {
    uint64_t state;
    // Multiplying by an odd constant maps each seed to a distinct state, and the +1 keeps seed 0
    // from starting at state 0, where xorshift would yield only zeros.
    explicit Pattern(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    void Fill(char* data, size_t size)
    {
        for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
            const uint64_t word = Next();
            // The last word is cut short when size is not a multiple of 8, so Fill never writes
            // past data.
            memcpy(data + i, &word, std::min(sizeof word, size - i));
        }
    }
};

// Owns fd: closes it on every path except an invalid one. The pattern runs on across chunks; for
// 2.5 MiB the pieces are 1, 1 and 0.5 MiB. Success also needs close to succeed.
bool WritePattern(int fd, uint64_t size, uint64_t seed)
{
    if (fd < 0)
        return false;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    Pattern pattern(seed);
    bool ok = true;
    for (uint64_t done = 0; ok && done < size;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kChunk, size - done));
        pattern.Fill(chunk.get(), piece);
        ok = WriteFully(fd, chunk.get(), piece) >= 0;
        done += piece;
    }
    return close(fd) == 0 && ok;
}

// Relative paths (with a trailing '/' for folders) below `root`, sorted.
bool ListTree(const std::string& root, std::vector<std::string>* entries)
{
    // nftw calls a plain function, which finds the listing here.
    static std::vector<std::string>* listing;
    static size_t prefix;
    listing = entries;
    prefix = root.size() + 1;
    const int walked = nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int type, struct FTW* at) {
            // Level 0 is the root itself, which is left out of the listing.
            if (at->level == 0)
                return 0;
            std::string name = path + prefix;
            if (type == FTW_D)
                name += '/';
            else if (type != FTW_F)
                return 1;  // links, unreadable entries: not what a benchmark tree holds
            listing->push_back(name);
            return 0;
        },
        64, FTW_PHYS);
    // Sorting lets CompareTrees test two listings for the same entries with a plain vector
    // comparison.
    std::sort(entries->begin(), entries->end());
    return walked == 0;
}

// Size of the CPU's largest cache as the kernel reports it ("491520K"), or
// 0 when it does not.
size_t LargestCpuCache()
{
    size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string path =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        FILE* file = fopen(path.c_str(), "r");
        // Stops at the first index the kernel does not list.
        if (file == nullptr)
            break;
        unsigned long kib = 0;
        if (fscanf(file, "%luK", &kib) == 1)
            largest = std::max(largest, static_cast<size_t>(kib) << 10);
        fclose(file);
    }
    return largest;
}

bool SameBytesOf(const std::string& a, const std::string& b)
{
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    // Two static 256 KiB buffers avoid allocating per call.
    static char ba[kChunk / 4], bb[kChunk / 4];
    while (same) {
        const size_t na = fread(ba, 1, sizeof ba, fa);
        const size_t nb = fread(bb, 1, sizeof bb, fb);
        // A shorter file reads fewer bytes at some point, which fails here; equal files both reach
        // 0 together.
        same = na == nb && memcmp(ba, bb, na) == 0;
        if (na == 0)
            break;
    }
    if (fa != nullptr)
        fclose(fa);
    if (fb != nullptr)
        fclose(fb);
    return same;
}

}  // namespace

bool WritePatternFile(const std::string& path, uint64_t size, uint64_t seed)
{
    return WritePattern(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), size, seed);
}

bool AppendPattern(const std::string& path, uint64_t size, uint64_t seed)
{
    // No O_CREAT: a missing file makes open fail, and WritePattern then returns false.
    return WritePattern(open(path.c_str(), O_WRONLY | O_APPEND), size, seed);
}

std::vector<std::string> MakeLogTree(const std::string& root, int files, int folders, uint64_t seed)
{
    std::vector<std::string> names;
    // An existing root is accepted, but each numbered folder must be new, or the whole call yields
    // nothing.
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        return {};
    Pattern sizes(seed);
    char name[64];
    for (int folder = 0; folder < folders; ++folder) {
        snprintf(name, sizeof name, "%04d", folder);
        if (mkdir((root + "/" + name).c_str(), 0755) != 0)
            return {};
    }
    for (int file = 0; file < files; ++file) {
        // Files go round-robin over folders: with 2 folders, 000000.log in 0000, 000001.log in
        // 0001, 000002.log in 0000.
        snprintf(name, sizeof name, "%04d/%06d.log", file % folders, file);
        // Mostly small files, as a log folder holds: 64 bytes to 8 KiB.
        const uint64_t size = 64 + sizes.Next() % 8129;
        // Each file gets its own seed, so two trees made with the same seed hold the same bytes.
        if (!WritePatternFile(root + "/" + name, size, seed + static_cast<uint64_t>(file)))
            return {};
        names.push_back(name);
    }
    return names;
}

bool RemoveTree(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    return nftw(
               path.c_str(),
               [](const char* entry, const struct stat*, int type, struct FTW*) {
                   // FTW_DEPTH visits a folder after its contents, so rmdir finds it empty;
                   // FTW_PHYS unlinks links rather than following them.
                   return type == FTW_DP ? rmdir(entry) : unlink(entry);
               },
               64, FTW_DEPTH | FTW_PHYS) == 0;
}

std::string CompareTrees(const std::string& a, const std::string& b)
{
    std::vector<std::string> in_a, in_b;
    if (!ListTree(a, &in_a) || !ListTree(b, &in_b))
        return "unreadable tree";
    if (in_a != in_b)
        return "different entries";
    for (const std::string& entry : in_a) {
        if (entry.back() == '/')
            continue;
        if (!SameFile(a + "/" + entry, b + "/" + entry))
            return entry + " differs";
    }
    return "";
}

bool SameFile(const std::string& a, const std::string& b)
{
    // Differing sizes answer without reading; a missing file makes SameBytesOf fail to open it.
    return FileSize(a) == FileSize(b) && SameBytesOf(a, b);
}

bool WarmFile(const std::string& path, uint64_t offset, uint64_t length)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    bool ok = true;
    for (uint64_t done = 0; ok && done < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, length - done));
        const ssize_t n = pread(fd, chunk.get(), want, static_cast<off_t>(offset + done));
        // End of file ends the loop early, so the default length reads the whole file.
        if (n == 0)
            break;
        ok = n > 0;
        done += static_cast<uint64_t>(n);
    }
    close(fd);
    return ok;
}

bool SettleForCopy(const std::string& source, const std::string& copy)
{
    unlink(copy.c_str());
    // Without root, sync at least writes back dirty pages so the copy does not wait on them.
    if (!CanDropCaches() || !DropCaches())
        sync();
    return WarmFile(source);
}

bool WarmTree(const std::string& root)
{
    std::vector<std::string> entries;
    // nftw stats every entry; the listing itself is discarded.
    return ListTree(root, &entries);
}

void ScrubCpuCaches()
{
    // Half again the largest cache; 64 MiB where the size is not known.
    static const size_t largest = LargestCpuCache();
    // Computed once per process; e.g. a 32 MiB cache gives a 48 MiB buffer.
    static const size_t size = largest > 0 ? largest / 2 * 3 : 64 << 20;
    static std::unique_ptr<volatile char[]> scrub(new volatile char[size]());
    // volatile keeps these read-modify-writes from being removed; every 64th byte is touched.
    for (size_t i = 0; i < size; i += 64)
        scrub[i] = static_cast<char>(scrub[i] + 1);
}

bool CanDropCaches()
{
    return access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

bool DropCaches()
{
    // Dirty pages cannot be dropped, so they are written back first.
    sync();
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (fd < 0)
        return false;
    const bool dropped = write(fd, "3\n", 2) == 2;
    close(fd);
    return dropped;
}

int64_t FileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

}  // namespace ltbench
