#include "platform/process_group.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class Seen { kRunning, kEnded, kOtherGroup, kUnknown };

// Reads "/proc/<pid>/stat": "<pid> (<name>) <state> <ppid> <pgrp> ...",
// where the name may hold spaces and parentheses of its own.
Seen StateInGroup(const char* pid, int group)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Seen::kUnknown;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return Seen::kUnknown;
    text[n] = '\0';
    const char* name_end = strrchr(text, ')');
    char state = 0;
    int pgrp = 0;
    if (name_end == nullptr || sscanf(name_end + 1, " %c %*d %d", &state, &pgrp) != 2)
        return Seen::kUnknown;
    if (pgrp != group)
        return Seen::kOtherGroup;
    return state == 'Z' || state == 'X' ? Seen::kEnded : Seen::kRunning;
}

}  // namespace

bool GroupHasRunningProcess(int group)
{
    if (kill(-group, 0) != 0)
        return false;
    // Whether the system shows its processes' states does not change while
    // the program runs.
    static const bool states_shown = StateInGroup("self", 0) != Seen::kUnknown;
    if (!states_shown)
        return true;
    DIR* all = opendir("/proc");
    if (all == nullptr)
        return true;
    bool running = false;
    while (!running) {
        const struct dirent* entry = readdir(all);
        if (entry == nullptr)
            break;
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        // A process that went between the listing and the read has ended.
        running = StateInGroup(entry->d_name, group) == Seen::kRunning;
    }
    closedir(all);
    return running;
}
