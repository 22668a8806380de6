#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/stop_signal.h"

extern char** environ;

namespace {

// Places `fd` on `target` in the child and drops the original there, so that
// the child holds the file only under its standard number.
int PlaceStream(posix_spawn_file_actions_t* actions, int fd, int target, const SpawnStreams& s)
{
    if (fd < 0 || fd == target)
        return 0;
    int rc = posix_spawn_file_actions_adddup2(actions, fd, target);
    if (rc != 0)
        return rc;
    // Close the original once, after the last stream that uses it.
    bool used_later = (target == STDIN_FILENO && (fd == s.out || fd == s.err)) ||
                      (target == STDOUT_FILENO && fd == s.err);
    if (fd > STDERR_FILENO && !used_later)
        rc = posix_spawn_file_actions_addclose(actions, fd);
    return rc;
}

int BuildActions(posix_spawn_file_actions_t* actions, const SpawnStreams& s)
{
    int rc = PlaceStream(actions, s.in, STDIN_FILENO, s);
    if (rc == 0)
        rc = PlaceStream(actions, s.out, STDOUT_FILENO, s);
    if (rc == 0)
        rc = PlaceStream(actions, s.err, STDERR_FILENO, s);
    return rc;
}

// A command runs with the signal state of a fresh program, whatever the
// utility's threads block or handle for themselves: the background commands
// must still end on SIGTERM.
int BuildAttributes(posix_spawnattr_t* attr, bool own_group)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (rc == 0)
            rc = posix_spawnattr_setpgroup(attr, 0);
    }
    if (rc == 0)
        rc = posix_spawnattr_setflags(attr, flags);
    return rc;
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

long long NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
#ifdef SYS_pidfd_open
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
    const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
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
        const long long left = deadline - NowMs();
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
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    pid_t child = -1;
    int rc = BuildActions(&actions, streams);
    if (rc == 0)
        rc = BuildAttributes(&attr, streams.own_group);
    if (rc == 0)
        rc = posix_spawnp(&child, file, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    if (mode == P_NOWAIT)
        return static_cast<int>(child);
    return WaitForExit(child);
}
