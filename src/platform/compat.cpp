#include "platform/compat.h"

#include <cerrno>
#include <cstdint>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

int strcmpi(const char* a, const char* b)
{
    return strcasecmp(a, b);
}

int syncfs_compat(int fd)
{
    return syncfs(fd);
}

int readblock(int fd, size_t blksize, unsigned block, int numblks, void* buff)
{
    if (blksize == 0 || numblks <= 0 || buff == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const size_t wanted = blksize * static_cast<size_t>(numblks);
    const off_t start = static_cast<off_t>(static_cast<uint64_t>(block) * blksize);
    size_t done = 0;
    while (done < wanted) {
        ssize_t n = pread(fd, static_cast<char*>(buff) + done, wanted - done,
                          start + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0)
                return -1;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done / blksize);
}
