/*
 * Describes fulldevlog as a DevLogTool whose fourteen steps run in table order through
 * RunDevLogTool. Besides the captures fastdevlog also takes, it hashes IFS images, the MLO, two
 * hd0t partitions and /fs/images, and has dd write UPDATE_PENDING. Its small wrappers adapt each
 * collector to the step action's single folder argument. Here the USB Mount Path line follows the
 * opening line.
 */
#include <cstdio>

#include "collectors/image_hash.h"
#include "frame/path_format.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "record/run_record.h"
#include "tools/dev_log_tool.h"
#include "tools/step_actions.h"
#include "tools/rotation_guard.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/command.h"

namespace {

void CopyConfigured(const char* folder)
{
    CopyfromConfigGuarded("fulldevlog", "fulldevlogQ", folder);
}

// Always runs the plain sloginfo command into the folder, without looking for a saved log.
void SaveSystemLog(const char* folder)
{
    RunCommandIntoFile(folder, kSloginfoCommand);
}

void SaveIFSHashes(const char* folder)
{
    HashIFSImages(folder);
}

void SaveMLOHash(const char* folder)
{
    char path[256] = {};
    FormatPath(path, kPathTextSize, "%s/MLO.hash", folder);
    // Only a return of -1 counts as failure: it is shown on standard output and recorded as the
    // step's failure.
    if (HashMLO(path) == -1) {
        PrintfOnStandardOutput("Hashing of MLO failed");
        RecordStepFailure("Hashing of MLO failed");
    }
}

// dd writes the file itself; its standard output stays the utility's. A cut
// operand would have dd write somewhere else: the file is not written then,
// and the log says why.
void SaveUpdatePending(const char* folder)
{
    // Holds "of=<folder>/UPDATE_PENDING"; the 1 passed with it is standard output's descriptor.
    char operand[256] = {};
    if (FormatPath(operand, kPathTextSize, "of=%s/UPDATE_PENDING", folder))
        RunCommandStep(kUpdatePendingCommand, 1, operand);
    else
        UtilLog("Path too long : %s/UPDATE_PENDING not written\n", folder);
}

// Each partition hash goes to the output file its command names, inside the folder.
void SaveHd0t178Hash(const char* folder)
{
    RunCommandIntoFile(folder, kHashHd0t178Command);
}

void SaveHd0t177Hash(const char* folder)
{
    RunCommandIntoFile(folder, kHashHd0t177Command);
}

void SaveImageHashes(const char* folder)
{
    HashImageFolder("/fs/images", folder);
}

// Unlike fastdevlog, the configured copy runs second, straight after the screenshot, so it comes
// before the slower hash steps.
const ToolStep kFullDevLogSteps[] = {
    {"Copying screenshot %s +\n", true, SaveScreenshot, "Copying screenshot %s -\n"},
    {nullptr, false, CopyConfigured, nullptr, "CopyfromConfig(fulldevlog)"},
    {"Copying DPS log %s +\n", true, SaveDPSDump, "Copying DPS log %s -\n"},
    {"Copying sloginfo %s +\n", false, SaveSystemLog, "Copying sloginfo %s -\n"},
    {"Copying df %s +\n", false, SaveDiskUsage, "Copying df %s -\n"},
    {"Copying mmc_get_act %s +\n", false, SaveMmcActivity, "Copying mmc_get_act %s -\n"},
    {"Copying hash for IFS 1 and IFS 2 %s +\n", false, SaveIFSHashes,
     "Copying hash for IFS 1 and IFS 2 %s -\n"},
    {"Copying hash for MLO %s +\n", false, SaveMLOHash, "Copying hash for MLO %s -\n"},
    {"Copying UPDATE_PENDING %s +\n", false, SaveUpdatePending, "Copying UPDATE_PENDING %s -\n"},
    {"Copying hash for /dev/hd0t178 %s +\n", false, SaveHd0t178Hash,
     "Copying hash for /dev/hd0t178 %s -\n"},
    {"Copying hash for /dev/hd0t177 %s +\n", false, SaveHd0t177Hash,
     "Copying hash for /dev/hd0t177 %s -\n"},
    {"Copying hash for all images in /fs/images %s +\n", false, SaveImageHashes,
     "Copying hash for all images in /fs/images %s -\n"},
    {"Copying pidin and audio arbitration viewer %s +\n", true, SaveProcessSnapshots,
     "Copying pidin, audio arbitration viewer and shwomem %s +\n"},
    {"Copying interrogator log %s +\n", false, SaveInterrogatorLog,
     "Copying interrogator log %s -\n"},
};

// false: the USB Mount Path line comes after the opening line.
const DevLogTool kFullDevLog = {
    "fulldevlog", "logtrawler.fulldev.log", "FullDevLog() +\n", "FullDevLog() -\n", false,
    kFullDevLogSteps, sizeof kFullDevLogSteps / sizeof kFullDevLogSteps[0]};

int FullDevLogRun(CmdLineParam* cursor)
{
    return RunDevLogTool(kFullDevLog, cursor);
}

}  // namespace

int FullDevLog(CmdLineParam* cursor)
{
    return RunTool(FullDevLogRun, cursor, "Abnormal Terminaltion\n");
}
