#ifndef LOGTRAWLER_TOOLS_TOOL_RUN_H
#define LOGTRAWLER_TOOLS_TOOL_RUN_H

#include "frame/cmdline.h"

// A tool's run with the cursor, returning the tool's result.
typedef int (*ToolBody)(CmdLineParam* cursor);

// Runs `body`. A full stick ends a run by throwing the I/O error policy's
// int up to here: `termination` is logged and the process ends with status
// 1. Otherwise returns what `body` returned.
int RunTool(ToolBody body, CmdLineParam* cursor, const char* termination);

#endif
