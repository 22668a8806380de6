#ifndef LOGTRAWLER_FRAME_STICK_WRITE_H
#define LOGTRAWLER_FRAME_STICK_WRITE_H

#include <cstddef>
#include <sys/types.h>

// Writes `length` bytes to a file on the stick, as WriteFully does (a
// caller that must log its own failure lines before the policy runs uses
// WriteFully itself). A failure for want of space goes to
// DebugToolHandleIOError, which ends the run; any other failure returns -1
// with errno set and is the caller's to handle. Returns the bytes written
// otherwise.
ssize_t WriteToStick(int fd, const void* data, size_t length);

// Hands a failed call on the stick to DebugToolHandleIOError when `cause`
// is want of space, which ends the run (errno is then `cause`). Any other
// cause is the caller's to handle.
void EndRunIfStickFull(int cause);

#endif
