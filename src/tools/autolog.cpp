#include "tools/tools.h"

int AutoLog(CmdLineParam*)
{
    return ToolNotBuiltYet("autolog");
}
