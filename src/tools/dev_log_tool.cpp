/*
 * Runs a development-log tool from its description: the optional root selects the output folder,
 * then the run record, log file, opening and mount-path lines precede the planned steps.
 */
#include "tools/dev_log_tool.h"

#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "record/run_record.h"

int RunDevLogTool(const DevLogTool& tool, CmdLineParam* cursor)
{
    char folder[256] = {};
    char* root = nullptr;
    cursor->GetNextParam(root);
    // No selectable or creatable folder: only the closing line, still returning 0.
    if (SelectOutputFolder(root, tool.name, folder) != 0 || CreateFolder(folder) != 0) {
        UtilLog("%s", tool.closing);
        return 0;
    }
    BeginRunRecord(tool.name, folder, tool.log_file);
    SetLogFileName(folder, tool.log_file);
    // The line ends in a blank after its line break, which the next line
    // begins with.
    if (tool.mount_path_first && root != nullptr)
        UtilLog("USB Mount Path - %s \n ", root);
    UtilLog("%s", tool.opening);
    if (!tool.mount_path_first && root != nullptr)
        UtilLog("USB Mount Path - %s \n ", root);
    StepStamp stamp;
    PlanToolSteps(tool.steps, tool.step_count);
    RunToolSteps(tool.steps, tool.step_count, folder, stamp);
    UtilLog("%s", tool.closing);
    return 0;
}
