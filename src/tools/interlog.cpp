#include "tools/tools.h"

int InterrogatorLog(CmdLineParam*)
{
    return ToolNotBuiltYet("interlog");
}
