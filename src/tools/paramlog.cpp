#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "tools/step_actions.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/config_copy.h"
#include "transfer/copy_support.h"

namespace {

// Never names a log file: every line goes to standard output.
int ParamLogRun(CmdLineParam* cursor)
{
    UtilLog("ParamLog() +\n");
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    if (SelectOutputFolder(root, "paramlog", folder) == 0 && CreateFolder(folder) == 0) {
        CopyfromConfig("paramlog", folder);
        SaveDPSDump(folder);
        FlushRunStick();
    }
    UtilLog("%d = ParamLog() -\n", -1);
    return -1;
}

}  // namespace

int ParamLog(CmdLineParam* cursor)
{
    return RunTool(ParamLogRun, cursor, "Abnormal Termination\n");
}
