#ifndef LOGTRAWLER_FRAME_DISPATCH_H
#define LOGTRAWLER_FRAME_DISPATCH_H

#include "frame/cmdline.h"

// One row of the tool table: the name typed on the command line and the
// tool's entry, which reads its own arguments from the cursor.
struct ToolEntry {
    char name[64];
    int (*entry)(CmdLineParam* cursor);
};

// Calls the tool named by the cursor's next argument (case-insensitive,
// whole name, first match in table order). Does not own the table.
class DebugTool {
public:
    DebugTool(const ToolEntry* table, unsigned int count);
    virtual ~DebugTool();

    // The tool's result, or -1 after "Unknown parameter!!!" when no tool ran.
    int Dispatch(CmdLineParam* cursor);

private:
    const ToolEntry* table;
    unsigned int count;
};

#endif
