#include "tools/tools.h"

int FullDevLog(CmdLineParam*)
{
    return ToolNotBuiltYet("fulldevlog");
}
