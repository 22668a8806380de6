#include "tools/tool_run.h"

#include <cstdio>
#include <unistd.h>

#include "frame/util_log.h"
#include "transfer/copy_support.h"

int RunTool(ToolBody body, CmdLineParam* cursor, const char* termination)
{
    try {
        return body(cursor);
    } catch (int) {
        // What was finished before the stick filled is kept.
        FlushRunStick();
        UtilLog("%s", termination);
        // The VIN thread may still be waiting: the process ends without
        // running the destructors of globals that thread could still use.
        // Standard output carries the log of a tool without a log file.
        fflush(nullptr);
        _exit(1);
    }
}
