#include "frame/util_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "frame/stick_files.h"
#include "frame/terminal_output.h"
#include "platform/thread_abort.h"

char logFileName[256];
std::atomic<int> log_fd{-1};

namespace {

std::atomic<LogObserver> g_log_observer{nullptr};

}  // namespace

namespace {

// The name is set by the main thread while the VIN thread or the timer may be
// logging; the lock covers only the copy of the name, never the write.
std::mutex g_log_name_lock;

// Depth of UtilLog calls on this thread: the "Writing log message failed:"
// report of a failed write goes through UtilLog once more, and a failure
// there is not reported again, so a full stick cannot nest without end.
thread_local int t_log_depth = 0;

void CurrentLogName(char (&name)[256])
{
    std::lock_guard<std::mutex> hold(g_log_name_lock);
    memcpy(name, logFileName, sizeof name);
}

void Observe(const char* message)
{
    const LogObserver observer = g_log_observer.load();
    if (observer != nullptr)
        observer(message);
}

int WriteMessage(const char* format, va_list args)
{
    char name[256];
    CurrentLogName(name);
    char message[1024];
    memset(message, 0, sizeof message);

    int fd = OpenStickFile(name, O_WRONLY | O_APPEND | O_CREAT, 0666);
    log_fd = fd;
    if (fd < 0) {
        PrintOnStandardOutput(message, sizeof message, format, args);
        Observe(message);
        return -1;
    }
    vsnprintf(message, sizeof message, format, args);
    ssize_t written = write(fd, message, strlen(message));
    if (written < 0) {
        int write_errno = errno;
        fsync(fd);
        if (t_log_depth == 1)
            UtilLog("Writing log message failed:");
        errno = write_errno;
        ReportSystemError("Util Log write failed");
    }
    close(fd);
    log_fd = -1;
    Observe(message);
    return written < 0 ? -1 : static_cast<int>(written);
}

}  // namespace

int UtilLog(const char* format, ...)
{
    const int caller_errno = errno;
    // An abort of the calling thread (the VIN thread is ended that way) must
    // not land between the open and the close and leave the descriptor behind.
    AbortDeferral no_abort;
    ++t_log_depth;
    va_list args;
    va_start(args, format);
    int result = WriteMessage(format, args);
    va_end(args);
    --t_log_depth;
    errno = caller_errno;
    return result;
}

void SetLogObserver(LogObserver observer)
{
    g_log_observer = observer;
}

void SetLogFileName(const char* folder, const char* file)
{
    if (folder == nullptr || file == nullptr)
        return;
    std::lock_guard<std::mutex> hold(g_log_name_lock);
    snprintf(logFileName, sizeof logFileName, "%s/%s", folder, file);
}
