#include "tools/tool_run.h"

#include <cstdio>
#include <unistd.h>

#include "frame/util_log.h"

int RunTool(ToolBody body, CmdLineParam* cursor, const char* termination)
{
    try {
        return body(cursor);
    } catch (int) {
        UtilLog("%s", termination);
        // The VIN thread may still be waiting: the process ends without
        // running the destructors of globals that thread could still use.
        // Standard output carries the log of a tool without a log file.
        fflush(nullptr);
        _exit(1);
    }
}
