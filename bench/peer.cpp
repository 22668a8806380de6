/*
 * Runs a program found on PATH with its output redirected, and waits for it. RunShell passes its
 * command through /bin/sh -c by way of RunTool.
 */
#include "peer.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ltbench {

bool RunTool(const std::vector<std::string>& argv, const std::string& output)
{
    // posix_spawnp takes non-const char pointers; the strings stay alive in `argv` for the whole
    // call.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    int status = 0;
    // waitpid is retried after EINTR, so that a signal does not lose the child's status.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal counts as a failure, just like a nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunShell(const std::string& command)
{
    return RunTool({"/bin/sh", "-c", command});
}

}  // namespace ltbench
