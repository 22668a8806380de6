/*
 * Times other ways to move a file's bytes: three whole-copy sides (buffered read/write at 32 KiB
 * or 1 MiB, or copy_file_range) and two CRC-32 sides (positioned reads or 8 MiB mappings). Each
 * side goes to AddSide as a pair of callables: a preparation (SettleForCopy or WarmFile) and the
 * measured run. The print functions report every side against one peer side's row. All copy sides
 * write the same file, "copy.variant" under the data folder.
 */
#include "variants.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_files.h"

namespace ltbench {

namespace {

struct CopyVariant {
    const char* side;
    const char* label;
    size_t transfer;  // bytes per read and write; 0: copy_file_range
};

const CopyVariant kCopyVariants[] = {
    {"copy-rw-32k", "32 KiB read/write, fsync at the end", 32768},
    {"copy-rw-1m", "1 MiB read/write, fsync at the end", 1 << 20},
    {"copy-cfr", "copy_file_range, fsync at the end", 0},
};

struct CrcVariant {
    const char* side;
    const char* label;
    size_t transfer;  // bytes per read; 0: the file mapped 8 MiB at a time
};

const CrcVariant kCrcVariants[] = {
    {"crc-read-128k", "128 KiB reads", 128 << 10},
    {"crc-mmap", "mapped, 8 MiB at a time", 0},
};

bool CopyInKernel(int in, int out)
{
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own offsets, so each call
        // resumes where the last stopped; up to 1 GiB is asked for per call, 0 means the input is
        // exhausted, and EINTR just retries.
        const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (moved == 0)
            return true;
        if (moved < 0 && errno != EINTR)
            return false;
    }
}

bool CopyThroughBuffer(int in, int out, size_t transfer)
{
    std::unique_ptr<char[]> buffer(new char[transfer]);
    for (;;) {
        const ssize_t got = read(in, buffer.get(), transfer);
        if (got == 0)
            return true;
        // A short write counts as a failure rather than being retried, and any read error, EINTR
        // included, fails the copy.
        if (got < 0 || write(out, buffer.get(), static_cast<size_t>(got)) != got)
            return false;
    }
}

bool CopyVariantRun(const std::string& source, const std::string& copy, size_t transfer)
{
    const int in = open(source.c_str(), O_RDONLY);
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The && chain stops at the first failure, so fsync runs only after both opens and the whole
    // copy succeeded; the flush is part of the timed run.
    bool copied = in >= 0 && out >= 0 &&
                  (transfer == 0 ? CopyInKernel(in, out) : CopyThroughBuffer(in, out, transfer)) &&
                  fsync(out) == 0;
    close(in);
    return close(out) == 0 && copied;
}

bool CrcByReads(int fd, size_t transfer, uint32_t* crc)
{
    std::unique_ptr<char[]> buffer(new char[transfer]);
    // pread with its own advancing offset leaves the descriptor's file offset alone; a 0 return
    // ends the file, a negative one fails the run.
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer.get(), transfer, at);
        if (got <= 0)
            return got == 0;
        *crc = libdeflate_crc32(*crc, buffer.get(), static_cast<size_t>(got));
        at += got;
    }
}

bool CrcByMapping(int fd, uint32_t* crc)
{
    // Windows start at multiples of 8 MiB, which keeps mmap offsets page-aligned; a 20 MiB file
    // maps at 0, 8 and 16 MiB, the last window 4 MiB long, and an empty file maps nothing and
    // succeeds.
    constexpr off_t kWindow = 8 << 20;
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    for (off_t at = 0; at < status.st_size; at += kWindow) {
        const size_t length = static_cast<size_t>(std::min(kWindow, status.st_size - at));
        void* bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, at);
        if (bytes == MAP_FAILED)
            return false;
        *crc = libdeflate_crc32(*crc, bytes, length);
        munmap(bytes, length);
    }
    return true;
}

bool CrcVariantRun(const std::string& source, size_t transfer)
{
    const int fd = open(source.c_str(), O_RDONLY);
    // The CRC is seeded with 0 and then discarded: only the time of computing it matters.
    uint32_t crc = 0;
    const bool done =
        fd >= 0 && (transfer == 0 ? CrcByMapping(fd, &crc) : CrcByReads(fd, transfer, &crc));
    close(fd);
    return done;
}

}  // namespace

void AddCopyVariants(const std::string& source, const std::string& data, int repetitions)
{
    const std::string copy = data + "/copy.variant";
    for (const CopyVariant& variant : kCopyVariants) {
        const size_t transfer = variant.transfer;
        // The lambdas capture by value, so the paths and transfer size stay valid after this
        // function returns.
        AddSide(variant.side, repetitions,
                {[=] { return SettleForCopy(source, copy); },
                 [=] { return CopyVariantRun(source, copy, transfer); }},
                Group::kLargeWrites);
    }
}

void AddCrcVariants(const std::string& source, int repetitions)
{
    for (const CrcVariant& variant : kCrcVariants) {
        const size_t transfer = variant.transfer;
        AddSide(
            variant.side, repetitions,
            {[=] { return WarmFile(source); }, [=] { return CrcVariantRun(source, transfer); }});
    }
}

void PrintCopyVariantRows(const Timings& timings, const std::string& size)
{
    for (const CopyVariant& variant : kCopyVariants)
        PrintRecordRow(timings, "1 whole copy, " + size + ", " + variant.label + " (cp + sync)",
                       variant.side, "copy-cp");
}

void PrintCrcVariantRows(const Timings& timings, const std::string& size)
{
    for (const CrcVariant& variant : kCrcVariants)
        PrintRecordRow(
            timings, "4 CRC of a cached " + size + " file, " + variant.label + " (cat > /dev/null)",
            variant.side, "crc-cat");
}

}  // namespace ltbench
