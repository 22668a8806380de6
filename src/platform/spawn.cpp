#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
int BuildAttributes(posix_spawnattr_t* attr)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(attr, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return rc;
}

int WaitForExit(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

int spawnvp(int mode, const char* file, char* const argv[], const SpawnStreams& streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    pid_t child = -1;
    int rc = BuildActions(&actions, streams);
    if (rc == 0)
        rc = BuildAttributes(&attr);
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
