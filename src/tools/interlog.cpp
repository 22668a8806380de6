#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "record/run_record.h"
#include "tools/step_actions.h"
#include "tools/tool_run.h"
#include "tools/tool_steps.h"
#include "tools/tools.h"

namespace {

// The collector frames itself with its own lines.
const ToolStep kInterLogSteps[] = {
    {nullptr, false, SaveInterrogatorLog, nullptr, "CopyInterrogatorLog"},
};

// The lines before the log file is named go to standard output.
int InterrogatorLogRun(CmdLineParam* cursor)
{
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    if (SelectOutputFolder(root, "interlog", folder) == 0 && CreateFolder(folder) == 0) {
        BeginRunRecord("interlog", folder, "logtrawler.Interlog_utility.log");
        SetLogFileName(folder, "logtrawler.Interlog_utility.log");
        UtilLog("InterrogatorLog() +\n");
        StepStamp stamp;
        PlanToolSteps(kInterLogSteps, 1);
        RunToolSteps(kInterLogSteps, 1, folder, stamp);
    }
    UtilLog("InterrogatorLog() -\n");
    return 0;
}

}  // namespace

int InterrogatorLog(CmdLineParam* cursor)
{
    return RunTool(InterrogatorLogRun, cursor, "Abnormal Termination\n");
}
