#include "tools/tools.h"

int FastDevLog(CmdLineParam*)
{
    return ToolNotBuiltYet("fastdevlog");
}
