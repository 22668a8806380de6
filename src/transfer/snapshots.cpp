/*
 * Appends time-stamped command reports to files in an output folder. Each public function passes
 * one fixed command to CaptureSnapshot. CaptureSnapshot opens that command's output file, writes a
 * banner line with the time stamp, then runs the command onto the same descriptor.
 */
#include "transfer/snapshots.h"

#include <cstring>
#include <unistd.h>

#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/stick_write.h"
#include "transfer/command.h"

namespace {

// The banner goes in before the command, which takes the descriptor over.
void CaptureSnapshot(const char* folder, const CommandLine& command)
{
    char path[255] = {};
    char stamp[255] = {};
    char banner[255] = {};
    FormatPath(path, kPathTextSize, "%s/%s", folder, command.output_file);
    int fd = OpenCommandOutput(path, true);
    if (fd < 0)
        return;
    GetTimeStamp(stamp);
    FormatPath(banner, kPathTextSize, "########################## %s ########################\n",
               stamp);
    try {
        WriteToStick(fd, banner, strlen(banner));
    } catch (int) {
        // An int thrown by the write ends the run; the descriptor is closed before the exception
        // passes on, because the command that would take it over never runs.
        close(fd);
        throw;
    }
    RunCommandStep(command, fd);
}

}  // namespace

void CaptureAudioArbViewer(const char* folder)
{
    CaptureSnapshot(folder, kAudioArbViewerCommand);
}

void CaptureShowMem(const char* folder)
{
    CaptureSnapshot(folder, kShowMemCommand);
}

void CapturePidin(const char* folder)
{
    CaptureSnapshot(folder, kPidinCommand);
}
