#include "tools/step_actions.h"

#include "collectors/dps_dump.h"
#include "collectors/interrogator_log.h"
#include "collectors/screenshot.h"
#include "frame/path_format.h"
#include "transfer/command.h"
#include "transfer/snapshots.h"

void SaveScreenshot(const char* folder)
{
    CaptureScreenshot(folder);
}

void SaveDPSDump(const char* folder)
{
    char path[256] = {};
    FormatPath(path, kPathTextSize, "%s/DPS", folder);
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
