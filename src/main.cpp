#include "frame/cmdline.h"
#include "frame/dispatch.h"
#include "frame/util_log.h"
#include "frame/vin_capture.h"
#include "platform/stop_signal.h"
#include "platform/thread_abort.h"
#include "record/run_record.h"
#include "tools/progress_line.h"
#include "tools/tool_run.h"
#include "tools/tools.h"

// The search order of the dispatcher.
ToolEntry tool_list[5] = {
    {"paramlog", ParamLog},
    {"fulldevlog", FullDevLog},
    {"interlog", InterrogatorLog},
    {"autolog", AutoLog},
    {"fastdevlog", FastDevLog},
};

int main(int argc, char** argv)
{
    RecordCommandLine(argc, argv);
    // Before any thread starts: a stop signal lands on the thread that runs
    // the tool, never on one of the platform's own.
    InstallStopSignals();
    CmdLineParam cursor(argc, argv);
    DebugTool dispatcher(tool_list, 5);

    // Before the first line that may go to standard output: the status
    // line knows where every such line leaves the terminal's cursor.
    StartProgressLine();
    static AbortableThread vin_thread;
    const bool vin_started = ThreadStart(&vin_thread, getVINnumber, nullptr) == 0;
    if (!vin_started)
        UtilLog("getVINnumber thread creation failed");

    dispatcher.Dispatch(&cursor);

    if (vin_started && ThreadAbort(&vin_thread) != 0)
        UtilLog("getVINnumber thread already terminated\n");
    // After the run's last line: the record covers the whole log. A stop
    // that came after the tool's end still ends the process as a stop.
    EndRunIfStopped();
    FinishRunRecord(RunEnding::kCompleted, 0);
    return 0;
}
