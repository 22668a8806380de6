#include "tools/tool_run.h"

#include <cstdio>
#include <unistd.h>

#include "frame/util_log.h"
#include "platform/stop_signal.h"
#include "record/run_record.h"
#include "tools/progress_line.h"
#include "transfer/copy_support.h"

namespace {

// The termination line of the tool that runs.
const char* g_termination = "Abnormal Termination\n";

}  // namespace

int RunTool(ToolBody body, CmdLineParam* cursor, const char* termination)
{
    g_termination = termination;
    int result = 0;
    try {
        result = body(cursor);
    } catch (int) {
        EndRunOnFullStick(termination);
    }
    EndRunIfStopped();
    return result;
}

void EndRunIfStopped()
{
    if (!StopRequested())
        return;
    const int signal_number = StopSignalNumber();
    UtilLog("Stopped by signal %d\n", signal_number);
    NoteRunEnding(RunEnding::kStoppedBySignal, signal_number);
    FinishRunRecord(RunEnding::kStoppedBySignal, 128 + signal_number);
    fflush(nullptr);
    _exit(128 + signal_number);
}

void EndRunOnFullStick(const char* termination)
{
    // What was finished before the stick filled is kept.
    FlushRunStick();
    if (termination != nullptr)
        UtilLog("%s", termination);
    WriteFinalRecord(RunEnding::kStickFull, 1, true);
    EndProgressLine();
    // The VIN thread may still be waiting: the process ends without running
    // the destructors of globals that thread could still use. Standard
    // output carries the log of a tool without a log file.
    fflush(nullptr);
    _exit(1);
}

void FinishRunRecord(RunEnding ending, int status)
{
    try {
        WriteFinalRecord(ending, status, false);
    } catch (int) {
        EndRunOnFullStick(g_termination);
    }
    EndProgressLine();
}
