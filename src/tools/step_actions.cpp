/*
 * The shared collection steps, each a thin wrapper that hands the output folder to one collector
 * or catalogue command. The Long variants differ from their plain ones only in the path size they
 * pass for forming file paths.
 */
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

namespace {

// Both DPS steps form the same "<folder>/DPS" path in this 256-byte buffer; only the size handed
// to FormatPath differs.
void SaveDPSDumpWithin(const char* folder, size_t path_size)
{
    char path[256] = {};
    FormatPath(path, path_size, "%s/DPS", folder);
    WriteDPSDump(path);
}

}  // namespace

void SaveDPSDump(const char* folder)
{
    SaveDPSDumpWithin(folder, kPathTextSize);
}

void SaveDPSDumpLong(const char* folder)
{
    SaveDPSDumpWithin(folder, kFastDevPathSize);
}

void SaveDiskUsage(const char* folder)
{
    RunCommandIntoFile(folder, kDfCommand);
}

void SaveDiskUsageLong(const char* folder)
{
    // No run-time word: df's arguments hold none to fill in.
    RunCommandIntoFile(folder, kDfCommand, nullptr, kFastDevPathSize);
}

void SaveMmcActivity(const char* folder)
{
    RunCommandIntoFile(folder, kMmcGetActCommand);
}

void SaveMmcActivityLong(const char* folder)
{
    RunCommandIntoFile(folder, kMmcGetActCommand, nullptr, kFastDevPathSize);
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
