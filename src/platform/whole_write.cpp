#include "platform/whole_write.h"

#include <cerrno>
#include <unistd.h>

ssize_t WriteFully(int fd, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = EIO;  // no progress and no error: do not spin
            return -1;
        }
        // A short write is retried with the rest: the next write either
        // finishes or fails with the real cause in errno.
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
