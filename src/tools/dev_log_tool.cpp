#include "tools/dev_log_tool.h"

#include "collectors/dps_dump.h"
#include "collectors/interrogator_log.h"
#include "collectors/screenshot.h"
#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "transfer/command.h"
#include "transfer/snapshots.h"

namespace {

constexpr int kPathLimit = 254;  // at most 253 characters

}  // namespace

int RunDevLogTool(const DevLogTool& tool, CmdLineParam* cursor)
{
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    if (SelectOutputFolder(root, tool.name, folder) != 0 || CreateFolder(folder) != 0) {
        UtilLog("%s", tool.closing);
        return 0;
    }
    SetLogFileName(folder, tool.log_file);
    // The line ends in a blank after its line break, which the next line
    // begins with.
    if (tool.mount_path_first && root != nullptr)
        UtilLog("USB Mount Path - %s \n ", root);
    UtilLog("%s", tool.opening);
    if (!tool.mount_path_first && root != nullptr)
        UtilLog("USB Mount Path - %s \n ", root);
    StepStamp stamp;
    RunToolSteps(tool.steps, tool.step_count, folder, stamp);
    UtilLog("%s", tool.closing);
    return 0;
}

void SaveScreenshot(const char* folder)
{
    CaptureScreenshot(folder);
}

void SaveDPSDump(const char* folder)
{
    char path[256] = {};
    FormatPath(path, kPathLimit, "%s/DPS", folder);
    WriteDPSDump(path);
}

void SaveDiskUsage(const char* folder)
{
    RunCommandIntoFile(folder, kDfCommand);
}

void SaveMmcActivity(const char* folder)
{
    RunCommandIntoFile(folder, kMmcGetActCommand);
}

void SaveProcessSnapshots(const char* folder)
{
    CapturePidin(folder);
    CaptureAudioArbViewer(folder);
    CaptureShowMem(folder);
}

void SaveInterrogatorLog(const char* folder)
{
    CopyInterrogatorLog(folder);
}
