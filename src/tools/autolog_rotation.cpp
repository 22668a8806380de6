#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "collectors/pas_notify.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "record/run_record.h"
#include "tools/autolog.h"
#include "transfer/file_copy.h"

namespace {

constexpr char kUnitFolder[] = "/fs/rwdata/keldlogs/";
constexpr char kLiveLog[] = "pas_debug.log";
constexpr char kHighestUnitBackup[] = "pas_debug.log.19";
constexpr int kFirstOverflow = 20;
constexpr size_t kMostBackupDigits = 3;

// The task's record of the last rotation notification.
RotateLogData g_rotate_data;
// The next backup number above 19 that the stick will hold: the unit drops
// its backup 19 at each rotation, the stick keeps it under a new number.
int g_overflow_index = kFirstOverflow;

// "pas_debug.log", or "pas_debug.log." and one to three digits.
bool IsPasLogName(const char* name)
{
    const size_t live = strlen(kLiveLog);
    if (strncmp(name, kLiveLog, live) != 0)
        return false;
    const char* suffix = name + live;
    if (*suffix == '\0')
        return true;
    const size_t digits = strspn(suffix + 1, "0123456789");
    return *suffix == '.' && digits >= 1 && digits <= kMostBackupDigits && suffix[1 + digits] == '\0';
}

// The log name in a path of the unit's keldlogs folder, or null when the
// path is anything else: a notification names the files to move on the
// stick, so it must not lead anywhere but to the PAS logs.
const char* UnitLogName(const char (&path)[256])
{
    if (memchr(path, '\0', sizeof path) == nullptr)
        return nullptr;
    const size_t prefix = strlen(kUnitFolder);
    if (strncmp(path, kUnitFolder, prefix) != 0 || !IsPasLogName(path + prefix))
        return nullptr;
    return path + prefix;
}

// Takes the payload of `message` into the record. The record is cleared
// first, so a short payload cannot borrow names from the one before.
bool ReadRotation(const void* message)
{
    memset(&g_rotate_data, 0, sizeof g_rotate_data);
    const int length = McGetLength(message);
    return length <= static_cast<int>(sizeof g_rotate_data) &&
           McGetData(message, &g_rotate_data) == 0 && UnitLogName(g_rotate_data.src) != nullptr &&
           UnitLogName(g_rotate_data.dest) != nullptr;
}

// "<folder>/keldlogs/<name>". A path that does not fit is refused with a
// line: cut, it could name another backup, which a rename would replace.
bool StickLogPath(char (&path)[256], const char* folder, const char* name)
{
    if (FormatPath(path, kPathTextSize, "%s/keldlogs/%s", folder, name))
        return true;
    UtilLog("Path too long : %s/keldlogs/%s not mirrored\n", folder, name);
    return false;
}

bool StickBackupPath(char (&path)[256], const char* folder, int backup)
{
    char name[32];
    snprintf(name, sizeof name, "%s.%d", kLiveLog, backup);
    return StickLogPath(path, folder, name);
}

void RenameBackup(const char* from, const char* to)
{
    if (rename(from, to) != 0)
        UtilLog("Renaming the backup files %s to %s failed \n", from, to);
}

// The move is tried whatever the status said: a backup the stick never had
// costs a line, not the renumbering of the others.
void MoveOverflowBackup(const char* from, const char* to)
{
    struct stat status;
    if (stat(from, &status) == 0) {
        UtilLog("stat successful\n");
    } else {
        UtilLog("stat failed\n");
        perror("stat Failed");
    }
    UtilLog("renaming the files %s   to    %s\n", from, to);
    if (rename(from, to) != 0) {
        UtilLog("Renaming the backup files %s to %s failed \n", from, to);
        perror("rename error");
    }
}

// The unit is about to drop its backup 19: every stick backup from 19 up
// moves one number higher, the highest first.
void MakeRoomAboveHighestBackup(const char* folder)
{
    UtilLog("The strcmp is successfull\n");
    for (int backup = g_overflow_index; backup >= kFirstOverflow; --backup) {
        char from[256];
        char to[256];
        if (StickBackupPath(from, folder, backup - 1) && StickBackupPath(to, folder, backup))
            MoveOverflowBackup(from, to);
    }
    ++g_overflow_index;
}

}  // namespace

void MirrorPasDebugLogRotation(const char* folder, const void* message)
{
    if (!ReadRotation(message)) {
        UtilLog("Invalid rotation notification\n");
        return;
    }
    UtilLog("The data.src %s\n", g_rotate_data.src);
    UtilLog("The data.dest %s\n", g_rotate_data.dest);
    const char* source_name = UnitLogName(g_rotate_data.src);
    const char* dest_name = UnitLogName(g_rotate_data.dest);
    UtilLog("The dptr %s\n", dest_name);
    if (strcmp(dest_name, kHighestUnitBackup) == 0)
        MakeRoomAboveHighestBackup(folder);

    char from[256];
    char to[256];
    if (!StickLogPath(from, folder, source_name) || !StickLogPath(to, folder, dest_name))
        return;
    if (strcmp(source_name, kLiveLog) != 0) {
        RenameBackup(from, to);
    } else {
        // The live log was rotated: the stick's copy is completed from the
        // unit's new backup before it takes the backup's name, and the
        // unit's new live log is copied whole.
        DebugToolCopyFileDiff(g_rotate_data.dest, from);
        RenameBackup(from, to);
        DebugUtilCopyFile(g_rotate_data.src, from);
    }
    // The stick's names changed: its record follows at once rather than at
    // the end of the next cycle.
    RecordRotation(source_name, dest_name);
    WriteRunningRecord();
}

void ResetPasDebugLogMirror()
{
    memset(&g_rotate_data, 0, sizeof g_rotate_data);
    g_overflow_index = kFirstOverflow;
}
