#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "record/run_record.h"
#include "tools/step_actions.h"
#include "tools/tool_run.h"
#include "tools/tool_steps.h"
#include "tools/tools.h"
#include "transfer/config_copy.h"

namespace {

void CopyConfigured(const char* folder)
{
    // The configured copy only reads the folder's name.
    CopyfromConfig("paramlog", const_cast<char*>(folder));
}

// Neither step logs lines of its own around it.
const ToolStep kParamLogSteps[] = {
    {nullptr, false, CopyConfigured, nullptr, "CopyfromConfig(paramlog)"},
    {nullptr, false, SaveDPSDump, nullptr, "WriteDPSDump"},
};
constexpr size_t kParamLogStepCount = sizeof kParamLogSteps / sizeof kParamLogSteps[0];

// Never names a log file: every line goes to standard output.
int ParamLogRun(CmdLineParam* cursor)
{
    UtilLog("ParamLog() +\n");
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    if (SelectOutputFolder(root, "paramlog", folder) == 0 && CreateFolder(folder) == 0) {
        BeginRunRecord("paramlog", folder, nullptr);
        StepStamp stamp;
        PlanToolSteps(kParamLogSteps, kParamLogStepCount);
        RunToolSteps(kParamLogSteps, kParamLogStepCount, folder, stamp);
    }
    UtilLog("%d = ParamLog() -\n", -1);
    return -1;
}

}  // namespace

int ParamLog(CmdLineParam* cursor)
{
    return RunTool(ParamLogRun, cursor, "Abnormal Termination\n");
}
