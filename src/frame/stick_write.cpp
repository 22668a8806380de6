/*
 * Sends a stick write that failed for want of space (ENOSPC) to the run's I/O error policy.
 */
#include "frame/stick_write.h"

#include <cerrno>

#include "frame/io_error.h"
#include "platform/whole_write.h"

void EndRunIfStickFull(int cause)
{
    if (cause != ENOSPC)
        return;
    // The policy reads the cause from errno.
    errno = cause;
    DebugToolHandleIOError();
}

ssize_t WriteToStick(int fd, const void* data, size_t length)
{
    ssize_t written = WriteFully(fd, data, length);
    if (written < 0)
        EndRunIfStickFull(errno);
    return written;
}
