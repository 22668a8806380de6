#include "collectors/core_dumps.h"
#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "platform/stop_signal.h"
#include "record/run_record.h"
#include "tools/autolog.h"
#include "tools/step_actions.h"
#include "tools/tool_steps.h"
#include "transfer/command.h"
#include "transfer/config_copy.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"

namespace {

// Kept for the whole run: the unit's keldlogs tree has been copied once (later
// cycles follow only the live PAS log), and the first cycle's one-time steps
// have run.
bool g_keldlogs_copied = false;
bool g_first_cycle_done = false;

// Formats "<folder>/<name>" into `path` (cut at 253 characters).
void FolderPath(char (&path)[256], const char* folder, const char* name)
{
    FormatPath(path, kPathTextSize, "%s/%s", folder, name);
}

void CopyConfigured(const char* folder)
{
    // The configured copy only reads the folder's name.
    CopyfromConfig("autolog", const_cast<char*>(folder));
}

void MirrorLogs(const char* folder)
{
    char destination[256];
    FolderPath(destination, folder, "logs");
    DebugToolCopyFolderDiff("/fs/rwdata/logs", destination, true);
}

void CopyDumps(const char* folder)
{
    char destination[256];
    FolderPath(destination, folder, "dumps");
    CopyCoreDumps("/fs/rwdata/dumps", destination);
}

void CopyTouchScreenLog(const char* folder)
{
    char destination[256];
    FolderPath(destination, folder, "touch_screen_log.txt");
    DebugToolCopyFileDiff("/fs/tmpfs/touch_screen_log.txt", destination);
}

// The backups only ever move up by one name, which the rotation mirror
// repeats on the stick; after the first whole copy only the live log grows.
void CopyKeldLogs(const char* folder)
{
    char destination[256];
    if (!g_keldlogs_copied) {
        FolderPath(destination, folder, "keldlogs");
        DebugToolCopyFolderDiff("/fs/rwdata/keldlogs", destination, false);
    } else {
        FormatPath(destination, kPathTextSize, "%s/keldlogs/%s", folder, "pas_debug.log");
        DebugToolCopyFileDiff("/fs/rwdata/keldlogs/pas_debug.log", destination);
    }
    g_keldlogs_copied = true;
}

void StartSloginfo(const char* folder)
{
    RunCommandIntoFile(folder, kSloginfoFollowCommand);
}

void StartCheckSystemResources(const char* folder)
{
    RunCommandIntoFile(folder, kCheckSystemResourcesCommand, folder);
}

void CopyTamoCache(const char* folder)
{
    char destination[256];
    FolderPath(destination, folder, "tamo_cache");
    DebugToolCopyFolderDiff("/fs/images/tamo_cache", destination, false);
}

// Every cycle; each step is a stop point.
const ToolStep kEveryCycle[] = {
    {"Copying screenshot %s +\n", true, SaveScreenshot, "Copying screenshot %s -\n"},
    {nullptr, false, CopyConfigured, nullptr, "CopyfromConfig(autolog)"},
    {"Copying /fs/rwdata/logs %s +\n", true, MirrorLogs, "Copying /fs/rwdata/logs %s -\n"},
    {"Copying /fs/rwdata/dumps %s +\n", false, CopyDumps, "Copying /fs/rwdata/dumps %s -\n"},
    {"Copying /fs/tmpfs/touch_screen_log.txt %s +\n", false, CopyTouchScreenLog,
     "Copying /fs/tmpfs/touch_screen_log.txt %s -\n"},
    {"Copying /fs/rwdata/keldlogs %s +\n", false, CopyKeldLogs,
     "Copying /fs/rwdata/keldlogs %s -\n"},
    {"Copying DPS log %s +\n", false, SaveDPSDump, "Copying DPS log %s -\n"},
    {"Copying df %s +\n", false, SaveDiskUsage, "Copying df %s -\n"},
    {"Copying pidin, audio arbitration viewer and showmem %s +\n", true, SaveProcessSnapshots,
     "Copying pidin and audio arbitration viewer %s +\n"},
};

// The first cycle only, without stop points: the two commands it starts keep
// running in the background until the run ends.
const ToolStep kFirstCycleOnly[] = {
    {"Copying sloginfo %s +\n", false, StartSloginfo, "Copying sloginfo %s -\n"},
    {"Copying checksystemresources %s +\n", false, StartCheckSystemResources,
     "Copying checksystemresources %s -\n"},
    {"Copying interrogator log %s +\n", false, SaveInterrogatorLog,
     "Copying interrogator log %s -\n"},
    {"Copying /fs/images/tamo_cache %s +\n", false, CopyTamoCache,
     "Copying /fs/images/tamo_cache %s -\n"},
};

bool RunIsEnding()
{
    return g_AutoLog_Terminate.load() != 0 || StopRequested();
}

constexpr size_t kEveryCycleCount = sizeof kEveryCycle / sizeof kEveryCycle[0];
constexpr size_t kFirstCycleOnlyCount = sizeof kFirstCycleOnly / sizeof kFirstCycleOnly[0];
constexpr char kListTamoCache[] = "Redirecting the ls -al of /fs/images/tamo_cache";

// Later cycles list the update-package cache instead of copying it again.
void ListTamoCache(const char* folder)
{
    RecordStepStarted(kListTamoCache);
    UtilLog("%s\n", kListTamoCache);
    RunCommandIntoFile(folder, kLsTamoCacheCommand);
    UtilLog("Redirected the ls -al of /fs/images/tamo_cache\n");
    RecordStepEnded();
}

void RunCycleSteps(const char* folder)
{
    PlanToolSteps(kEveryCycle, kEveryCycleCount);
    if (g_first_cycle_done)
        RecordPlannedStep(kListTamoCache);
    else
        PlanToolSteps(kFirstCycleOnly, kFirstCycleOnlyCount);
    StepStamp stamp;
    RunToolSteps(kEveryCycle, kEveryCycleCount, folder, stamp, RunIsEnding);
    if (RunIsEnding())
        return;
    if (g_first_cycle_done) {
        ListTamoCache(folder);
        return;
    }
    RunToolSteps(kFirstCycleOnly, kFirstCycleOnlyCount, folder, stamp);
    g_first_cycle_done = true;
}

}  // namespace

void RunAutoLogCycle(const char* folder)
{
    RecordCycleStarted();
    UtilLog("Copy start\n");
    // A run that is already ending skips the cycle without asking the I/O
    // error policy: nothing failed here, and errno may still hold an older
    // failure that would read as a full stick.
    if (!RunIsEnding()) {
        if (DirectoryExists(folder)) {
            RunCycleSteps(folder);
            FlushRunStick();
        } else
            DebugToolHandleIOError();  // on the failed opendir's errno
    }
    UtilLog("Copy end\n");
    if (timeout_msg_count.load() != 0) {
        pthread_mutex_lock(&g_mutex);
        --timeout_msg_count;
        pthread_mutex_unlock(&g_mutex);
    }
    RecordCycleEnded();
    // A run that is ending writes its record once, at its end.
    if (!RunIsEnding())
        WriteRunningRecord();
}

void ResetAutoLogCycle()
{
    g_keldlogs_copied = false;
    g_first_cycle_done = false;
}
