#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "collectors/pas_notify.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "frame/terminal_output.h"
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

// A PAS debug log of the stick's keldlogs folder: its name there, and its
// whole path "<folder>/keldlogs/<name>" for the lines.
struct StickLog {
    char name[32];
    char path[256];
};

// A path that does not fit is refused with a line: cut, it could name
// another backup, which a rename would replace.
bool StickLogNamed(StickLog& log, const char* folder, const char* name)
{
    snprintf(log.name, sizeof log.name, "%s", name);
    if (FormatPath(log.path, kPathTextSize, "%s/keldlogs/%s", folder, name))
        return true;
    UtilLog("Path too long : %s/keldlogs/%s not mirrored\n", folder, name);
    return false;
}

bool StickBackup(StickLog& log, const char* folder, int backup)
{
    char name[32];
    snprintf(name, sizeof name, "%s.%d", kLiveLog, backup);
    return StickLogNamed(log, folder, name);
}

void RenameBackup(const StickFolder& keldlogs, const StickLog& from, const StickLog& to)
{
    if (RenameStickFile(keldlogs, from.name, to.name) != 0)
        UtilLog("Renaming the backup files %s to %s failed \n", from.path, to.path);
}

// The move is tried whatever the status said: a backup the stick never had
// costs a line, not the renumbering of the others.
void MoveOverflowBackup(const StickFolder& keldlogs, const StickLog& from, const StickLog& to)
{
    struct stat status;
    if (StatStickFile(keldlogs, from.name, &status) == 0) {
        UtilLog("stat successful\n");
    } else {
        UtilLog("stat failed\n");
        ReportSystemError("stat Failed");
    }
    UtilLog("renaming the files %s   to    %s\n", from.path, to.path);
    if (RenameStickFile(keldlogs, from.name, to.name) != 0) {
        UtilLog("Renaming the backup files %s to %s failed \n", from.path, to.path);
        ReportSystemError("rename error");
    }
}

// The unit is about to drop its backup 19: every stick backup from 19 up
// moves one number higher, the highest first.
void MakeRoomAboveHighestBackup(const StickFolder& keldlogs, const char* folder)
{
    UtilLog("The strcmp is successfull\n");
    for (int backup = g_overflow_index; backup >= kFirstOverflow; --backup) {
        StickLog from;
        StickLog to;
        if (StickBackup(from, folder, backup - 1) && StickBackup(to, folder, backup))
            MoveOverflowBackup(keldlogs, from, to);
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
    // Renames and copies are made by name from the keldlogs folder's
    // descriptor, entered from the output folder without following a link:
    // they stay inside it.
    StickFolder keldlogs(AT_FDCWD, folder);
    keldlogs.Enter("keldlogs");
    if (strcmp(dest_name, kHighestUnitBackup) == 0)
        MakeRoomAboveHighestBackup(keldlogs, folder);

    StickLog from;
    StickLog to;
    if (!StickLogNamed(from, folder, source_name) || !StickLogNamed(to, folder, dest_name))
        return;
    if (strcmp(source_name, kLiveLog) != 0) {
        RenameBackup(keldlogs, from, to);
    } else {
        // The live log was rotated: the stick's copy is completed from the
        // unit's new backup before it takes the backup's name, and the
        // unit's new live log is copied whole.
        DebugToolCopyFileDiffInto(g_rotate_data.dest, keldlogs, from.name, from.path);
        RenameBackup(keldlogs, from, to);
        DebugUtilCopyFileInto(g_rotate_data.src, keldlogs, from.name, from.path);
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
