#include "collectors/interrogator_log.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/copy_support.h"

namespace {

// The lines before the log file is named go to standard output.
int InterrogatorLogRun(CmdLineParam* cursor)
{
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    if (SelectOutputFolder(root, "interlog", folder) == 0 && CreateFolder(folder) == 0) {
        SetLogFileName(folder, "logtrawler.Interlog_utility.log");
        UtilLog("InterrogatorLog() +\n");
        CopyInterrogatorLog(folder);
        FlushRunStick();
    }
    UtilLog("InterrogatorLog() -\n");
    return 0;
}

}  // namespace

int InterrogatorLog(CmdLineParam* cursor)
{
    return RunTool(InterrogatorLogRun, cursor, "Abnormal Termination\n");
}
