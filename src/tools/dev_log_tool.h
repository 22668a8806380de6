#ifndef LOGTRAWLER_TOOLS_DEV_LOG_TOOL_H
#define LOGTRAWLER_TOOLS_DEV_LOG_TOOL_H

#include <cstddef>

#include "frame/cmdline.h"
#include "tools/tool_steps.h"

// What the two one-shot development-log tools (fastdevlog, fulldevlog)
// share: the frame of their run.

struct DevLogTool {
    const char* name;      // the tool's name, which also names its output folder
    const char* log_file;  // the utility log's file name in the output folder
    const char* opening;   // the run's first and last lines
    const char* closing;
    bool mount_path_first; // the "USB Mount Path" line before the opening line
    const ToolStep* steps;
    size_t step_count;
};

// Reads the optional root from the cursor, makes the output folder, names
// the log and runs the steps into the folder. Without an output folder only
// the closing line is written. Always 0; may let the I/O error policy's
// exception pass.
int RunDevLogTool(const DevLogTool& tool, CmdLineParam* cursor);

#endif
