/*
 * Maps the unit library's calls onto POSIX and Linux ones, with fallbacks chosen at build time.
 */
#include "platform/compat.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

int strcmpi(const char* a, const char* b)
{
    return strcasecmp(a, b);
}

int syncfs_compat(int fd)
{
#if LT_HAVE_SYNCFS
    return syncfs(fd);
#else
    (void)fd;
    // sync flushes everything and reports no error, so 0 is returned.
    sync();
    return 0;
#endif
}

// POSIX has no call that only starts the write-out; Linux's page cache does
// so for POSIX_FADV_DONTNEED on pages that are still dirty.
void writebehind_compat(int fd, off_t offset, off_t length)
{
#if LT_HAVE_POSIX_FADVISE
    posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

int readblock(int fd, size_t blksize, unsigned block, int numblks, void* buff)
{
    if (blksize == 0 || numblks <= 0 || buff == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const size_t wanted = blksize * static_cast<size_t>(numblks);
    // The offset is computed in 64 bits: block 10,000,000 of 512 bytes is 5,120,000,000, past what
    // 32 bits hold.
    const off_t start = static_cast<off_t>(static_cast<uint64_t>(block) * blksize);
    size_t done = 0;
    while (done < wanted) {
        ssize_t n = pread(fd, static_cast<char*>(buff) + done, wanted - done,
                          start + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failure after some data returns what was read, a short count rather than -1.
            if (done == 0)
                return -1;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Partial blocks are dropped: 1,500 bytes of 512-byte blocks count as 2.
    return static_cast<int>(done / blksize);
}
