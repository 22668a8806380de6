/*
 * Holds the process-wide callback and the errno-driven policy run after a failed file call. errno
 * is read first, since the log calls may change it, and it is restored before a normal return.
 */
#include "frame/io_error.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "frame/output_folder.h"
#include "frame/util_log.h"

IOErrorCallback g_iocallback = nullptr;

void DebugToolHandleIOError()
{
    const int error = errno;
    UtilLog("DebugToolHandleIOError +\n");
    UtilLog("Error No = %d, Text = %s\n", error, strerror(error));
    if (error == ENOSPC)
        throw error;
    // Whether the run's output folder is still writable decides the callback; EINVAL skips that
    // check.
    if (error != EINVAL && access(g_usboutputpath, W_OK) != 0) {
        UtilLog("Entered to exit\n");
        if (g_iocallback != nullptr)
            g_iocallback(0);
    }
    UtilLog("DebugToolHandleIOError -\n");
    errno = error;
}

void SetIOErrorCallback(IOErrorCallback callback)
{
    UtilLog("SetIOErrorCallback +\n");
    if (callback != nullptr)
        g_iocallback = callback;
    UtilLog("SetIOErrorCallback -\n");
}
