#include "platform/spawn.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#if LT_HAVE_PIDFD_OPEN
#include <sys/syscall.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/monotonic_clock.h"
#include "platform/stop_signal.h"

extern char** environ;

namespace {

#ifdef NSIG
constexpr int kSignalCount = NSIG;
#else
constexpr int kSignalCount = 65;
#endif

// Where a name without a slash is looked for when PATH is unset.
const char kDefaultSearchPath[] = "/bin:/usr/bin";

// "dir/file" into `path`, or the name alone for an empty PATH entry, which
// stands for the current folder as it does for execvp. False when it does
// not fit.
bool JoinCandidate(const char* dir, int dir_length, const char* file, char* path, size_t size)
{
    const int n = dir_length == 0 ? snprintf(path, size, "%s", file)
                                  : snprintf(path, size, "%.*s/%s", dir_length, dir, file);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// A path for the exec: the name itself when it holds a slash, else the first
// PATH entry that holds it as an executable file. The search happens here,
// before the child exists, because the child may call nothing that is not
// async-signal-safe. False with errno: ENOENT when no entry holds it, EACCES
// when one holds it but it may not be run.
bool FindProgram(const char* file, char* path, size_t size)
{
    if (strchr(file, '/') != nullptr || file[0] == '\0') {
        errno = ENAMETOOLONG;
        return JoinCandidate(nullptr, 0, file, path, size);
    }
    const char* search = getenv("PATH");
    const char* dir = search != nullptr ? search : kDefaultSearchPath;
    int cause = ENOENT;
    for (;;) {
        const char* colon = strchr(dir, ':');
        const int length = static_cast<int>(colon != nullptr ? colon - dir : strlen(dir));
        struct stat status;
        if (JoinCandidate(dir, length, file, path, size) && stat(path, &status) == 0 &&
            S_ISREG(status.st_mode)) {
            if (access(path, X_OK) == 0)
                return true;
            cause = EACCES;
        }
        if (colon == nullptr)
            break;
        dir = colon + 1;
    }
    errno = cause;
    return false;
}

// The pipe on which the child reports a failed exec. Both ends close on
// exec, so a successful start shows as the end of the pipe, and both lie
// above the standard streams, which the child overwrites.
int OpenStartReport(int ends[2])
{
    int raw[2];
    if (pipe(raw) != 0)
        return -1;
    ends[0] = fcntl(raw[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ends[1] = fcntl(raw[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int cause = errno;
    close(raw[0]);
    close(raw[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return 0;
    if (ends[0] >= 0)
        close(ends[0]);
    if (ends[1] >= 0)
        close(ends[1]);
    errno = cause;
    return -1;
}

// Places `fd` on `target` in the child and drops the original there, so that
// the child holds the file only under its standard number.
int PlaceStream(int fd, int target, const SpawnStreams& s)
{
    if (fd < 0 || fd == target)
        return 0;
    if (dup2(fd, target) < 0)
        return -1;
    // Close the original once, after the last stream that uses it.
    bool used_later = (target == STDIN_FILENO && (fd == s.out || fd == s.err)) ||
                      (target == STDOUT_FILENO && fd == s.err);
    if (fd > STDERR_FILENO && !used_later)
        close(fd);
    return 0;
}

// In the child: errno on the report pipe, and the child's end.
[[noreturn]] void ReportFailedStart(int report)
{
    const int cause = errno;
    ssize_t sent;
    do
        sent = write(report, &cause, sizeof cause);
    while (sent < 0 && errno == EINTR);
    _exit(127);
}

// The child between fork and exec. The utility's other threads may have held
// any lock at the fork, so only async-signal-safe calls happen here, and the
// way out is _exit: no handler or buffer of the utility's may run twice.
// A command runs with the signal state of a fresh program, whatever the
// utility's threads block or handle for themselves: the background commands
// must still end on SIGTERM.
[[noreturn]] void StartInChild(const char* path, char* const argv[], const SpawnStreams& s,
                               int report)
{
    struct sigaction fresh;
    memset(&fresh, 0, sizeof fresh);
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    for (int sig = 1; sig < kSignalCount; ++sig)
        sigaction(sig, &fresh, nullptr);  // SIGKILL, SIGSTOP and reserved ones refuse: harmless
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Leading a group of its own before the exec, the child and whatever it
    // starts can be ended together as soon as the start is reported.
    if (s.own_group && setpgid(0, 0) != 0)
        ReportFailedStart(report);
    if (PlaceStream(s.in, STDIN_FILENO, s) == 0 && PlaceStream(s.out, STDOUT_FILENO, s) == 0 &&
        PlaceStream(s.err, STDERR_FILENO, s) == 0)
        execve(path, argv, environ);
    ReportFailedStart(report);
}

// What the child reported: 0 when the pipe ended without a word (the exec
// happened), else the exec's errno.
int ReadStartReport(int report)
{
    int cause = 0;
    ssize_t got;
    do
        got = read(report, &cause, sizeof cause);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof cause) ? cause : 0;
}

void Reap(pid_t child)
{
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the child and learns whether its exec happened before returning:
// whatever the platform's own spawn reports late (as an exit status 127, or
// not at all under an emulator that turns vfork into fork), a program that
// could not be run is a failed start here. 0, or the errno of the failure.
int StartChild(const char* file, char* const argv[], const SpawnStreams& s, pid_t* child)
{
    char path[PATH_MAX];
    int report[2];
    if (!FindProgram(file, path, sizeof path) || OpenStartReport(report) != 0)
        return errno;
    // No signal may reach a handler of the utility's in the child before
    // the child has set every handler back to its default.
    sigset_t all;
    sigset_t caller;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &caller);
    *child = fork();
    if (*child == 0)
        StartInChild(path, argv, s, report[1]);
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &caller, nullptr);
    close(report[1]);
    const int cause = *child < 0 ? fork_errno : ReadStartReport(report[0]);
    close(report[0]);
    if (cause != 0 && *child > 0)
        Reap(*child);
    return cause;
}

int ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int WaitForExit(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return ExitStatus(status);
}

// 1 when the child has ended (reaped), 0 when it runs, -1 on error.
int Reaped(pid_t child, int* status)
{
    int raw = 0;
    pid_t done;
    while ((done = waitpid(child, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done < 0)
        return -1;
    if (done == 0)
        return 0;
    if (status != nullptr)
        *status = ExitStatus(raw);
    return 1;
}

// A descriptor that becomes readable when the child ends, where the system
// has one; -1 otherwise, and the wait then looks again at growing intervals.
int ChildExitFd(pid_t child)
{
#if LT_HAVE_PIDFD_OPEN
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

// Sleeps until the child's descriptor or the stop's is readable, or `ms`
// has passed.
void PauseForChild(int exit_fd, int stop_fd, int ms)
{
    struct pollfd watched[2] = {{exit_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    poll(watched, 2, ms);
}

}  // namespace

int WaitForChild(int child, int timeout_ms, bool heed_stop, int* status)
{
    const long long deadline = timeout_ms < 0 ? -1 : MonotonicClockMs() + timeout_ms;
    const int exit_fd = ChildExitFd(child);
    const int stop_fd = heed_stop ? StopWakeFd() : -1;
    int result;
    // Without an exit descriptor the child is looked at again after 1, 2,
    // 4... ms, never more than 50 ms apart: a short command costs little
    // waiting, a long one few looks.
    for (int pause = 1;; pause = pause < 50 ? pause * 2 : 50) {
        result = Reaped(child, status);
        if (result != 0 || (heed_stop && StopRequested()))
            break;
        const long long left = deadline - MonotonicClockMs();
        if (deadline >= 0 && left <= 0)
            break;
        int wait_ms = exit_fd >= 0 ? -1 : pause;
        if (deadline >= 0 && (wait_ms < 0 || left < wait_ms))
            wait_ms = static_cast<int>(left);
        PauseForChild(exit_fd, stop_fd, wait_ms);
    }
    if (exit_fd >= 0)
        close(exit_fd);
    return result;
}

int spawnvp(int mode, const char* file, char* const argv[], const SpawnStreams& streams)
{
    pid_t child = -1;
    const int rc = StartChild(file, argv, streams, &child);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    if (mode == P_NOWAIT)
        return static_cast<int>(child);
    return WaitForExit(child);
}
