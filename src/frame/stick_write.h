#ifndef LOGTRAWLER_FRAME_STICK_WRITE_H
#define LOGTRAWLER_FRAME_STICK_WRITE_H

#include <cstddef>
#include <sys/types.h>

// Writes `length` bytes to a file on the stick. A short write is followed by
// a write of the rest, so that a failure always leaves its real cause in
// errno (a short write alone leaves errno stale). A failure for want of
// space goes to DebugToolHandleIOError, which ends the run; any other
// failure returns -1 with errno set and is the caller's to handle. Returns
// the bytes written otherwise.
ssize_t WriteToStick(int fd, const void* data, size_t length);

// Hands a failed call on the stick to DebugToolHandleIOError when `cause`
// is want of space, which ends the run (errno is then `cause`). Any other
// cause is the caller's to handle.
void EndRunIfStickFull(int cause);

// The same writes without the policy: -1 with errno holding the real cause,
// for a caller that must log its own failure lines before the policy runs.
ssize_t WriteFully(int fd, const void* data, size_t length);

#endif
