/*
 * Describes fastdevlog as a DevLogTool whose eight steps run in table order through RunDevLogTool,
 * with the USB Mount Path line written before the opening line. FastDevLog hands that run to
 * RunTool together with its abnormal-termination text.
 */
#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "tools/dev_log_tool.h"
#include "tools/step_actions.h"
#include "tools/rotation_guard.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/command.h"

namespace {

// The saved system log when the unit kept one, else the live one. The file
// is opened first: the line about the live log is written either way.
void SaveSystemLog(const char* folder)
{
    char path[256] = {};
    FormatPath(path, kPathTextSize, "%s/%s", folder, kSloginfoSavedLogCommand.output_file);
    const int fd = OpenCommandOutput(path, false);
    // Whether /tmp/slog.log exists picks the command, and so what lands in the file already
    // opened.
    const bool saved = FileExists("/tmp/slog.log") == 1;
    if (!saved)
        UtilLog("Entered else\n");
    if (fd >= 0)
        RunCommandStep(saved ? kSloginfoSavedLogCommand : kSloginfoTailCommand, fd);
}

void CopyConfigured(const char* folder)
{
    CopyfromConfigGuarded("fastdevlog", "fastdevlogQ", folder);
}

// The configured copy has null lines, so no lines are logged around it, and it carries its label
// in the fifth field.
const ToolStep kFastDevLogSteps[] = {
    {"Capturing screen %s +\n", true, SaveScreenshot, "Capturing screen %s -\n"},
    {"Copying DPS %s +\n", false, SaveDPSDump, "Copying DPS %s -\n"},
    {"Copying sloginfo %s +\n", false, SaveSystemLog, "Copying sloginfo %s -\n"},
    {"Copying df %s +\n", false, SaveDiskUsage, "Copying df %s -\n"},
    {"Copying mmc_get_act %s +\n", false, SaveMmcActivity, "Copying mmc_get_act %s -\n"},
    {nullptr, false, CopyConfigured, nullptr, "CopyfromConfig(fastdevlog)"},
    {"Copying pidin and audio arbitration viewer %s +\n", true, SaveProcessSnapshots,
     "Copying pidin, audio arbitration viewer and showmem %s +\n"},
    {"Copying Interrogator log %s +\n", false, SaveInterrogatorLog,
     "Copying Interrogator log %s -\n"},
};

// The step count comes from the table's size, so adding or removing a step needs no other change.
const DevLogTool kFastDevLog = {
    "fastdevlog", "logtrawler.fastdev.log", "FastDevLog() +\n", "FastDevLog() -\n", true,
    kFastDevLogSteps, sizeof kFastDevLogSteps / sizeof kFastDevLogSteps[0]};

// Matches the run signature RunTool takes, binding the fastdevlog description to the cursor.
int FastDevLogRun(CmdLineParam* cursor)
{
    return RunDevLogTool(kFastDevLog, cursor);
}

}  // namespace

int FastDevLog(CmdLineParam* cursor)
{
    return RunTool(FastDevLogRun, cursor, "Abnormal Termination\n");
}
