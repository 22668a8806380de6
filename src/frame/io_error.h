#ifndef LOGTRAWLER_FRAME_IO_ERROR_H
#define LOGTRAWLER_FRAME_IO_ERROR_H

// Called with 0 when the output folder is no longer writable; the result is
// ignored.
typedef int (*IOErrorCallback)(int);

extern IOErrorCallback g_iocallback;

// The policy for a failed file-system call, deciding on errno: ENOSPC throws
// the int 28, which only a tool's entry catches; EINVAL returns; any other
// error calls the installed callback when the output folder has become
// unwritable, then returns. Call it right after the failed call.
void DebugToolHandleIOError();

// Installs the callback; a null argument keeps the one installed.
void SetIOErrorCallback(IOErrorCallback callback);

#endif
