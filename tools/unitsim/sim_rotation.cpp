#include "sim_rotation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "collectors/pas_notify.h"
#include "platform/notification.h"
#include "sim_say.h"

namespace {

constexpr int kHighestBackup = 19;

bool Name(char (&path)[256], const char* folder, int backup)
{
    const int n = backup < 0 ? snprintf(path, sizeof path, "%s/pas_debug.log", folder)
                             : snprintf(path, sizeof path, "%s/pas_debug.log.%d", folder, backup);
    return n >= 0 && static_cast<size_t>(n) < sizeof path;
}

// Moves one file up by one number and announces it; a file that is not
// there is no move. Backup -1 is the live log.
int Move(const char* folder, int backup)
{
    RotateLogData data = {};
    if (!Name(data.src, folder, backup) || !Name(data.dest, folder, backup + 1)) {
        Say("rotate: the paths under %s do not fit 255 characters", folder);
        return 1;
    }
    struct stat st;
    if (stat(data.src, &st) != 0)
        return 0;
    if (rename(data.src, data.dest) != 0) {
        Say("rotate: %s -> %s failed: %s", data.src, data.dest, strerror(errno));
        return 1;
    }
    const int reached = NPPublishNotification("PasDbg/RotateLog", "QX_NPPService",
                                              PAS_DEBUG_LOG_ROTATE, &data, sizeof data);
    Say("rotate: %s -> %s, announced to %d queues", data.src, data.dest, reached);
    return 0;
}

int StartLiveLog(const char* folder)
{
    char path[256];
    Name(path, folder, -1);
    FILE* f = fopen(path, "w");
    if (f == nullptr || fprintf(f, "pas_debug.log started after a rotation\n") < 0 || fclose(f) != 0) {
        Say("rotate: cannot start %s: %s", path, strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int RotatePasDebugLogs(const char* folder)
{
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        Say("rotate: %s is not a folder", folder);
        return 1;
    }
    // From the top down, so that each move lands on a name already moved
    // away; after a failed move the lower ones would overwrite a backup.
    for (int backup = kHighestBackup - 1; backup >= -1; --backup) {
        if (Move(folder, backup) != 0)
            return 1;
    }
    return StartLiveLog(folder);
}
