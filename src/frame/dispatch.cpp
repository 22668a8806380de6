/*
 * Routes a command line to a tool: the cursor's next argument is compared with each table row in
 * order, and the first match's entry gets the same cursor to read the rest.
 */
#include "frame/dispatch.h"

#include <cstdio>

#include "platform/compat.h"

DebugTool::DebugTool(const ToolEntry* table_in, unsigned int count_in)
    : table(table_in), count(count_in)
{
}

DebugTool::~DebugTool() = default;

int DebugTool::Dispatch(CmdLineParam* cursor)
{
    char* name = nullptr;
    if (cursor == nullptr || cursor->GetNextParam(name) != 0 || count == 0) {
        printf("Unknown parameter!!!\n");
        return -1;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (strcmpi(name, table[i].name) == 0)
            return table[i].entry(cursor);
    }
    printf("Unknown parameter!!!\n");
    return -1;
}
