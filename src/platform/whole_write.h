#ifndef LOGTRAWLER_PLATFORM_WHOLE_WRITE_H
#define LOGTRAWLER_PLATFORM_WHOLE_WRITE_H

#include <cstddef>
#include <sys/types.h>

// Writes all `length` bytes to `fd`. A short write is followed by a write of
// the rest, so that a failure always leaves its real cause in errno (a short
// write alone leaves errno stale). Returns `length`, or -1 with errno set.
ssize_t WriteFully(int fd, const void* data, size_t length);

#endif
