#include "tools/tools.h"

int ParamLog(CmdLineParam*)
{
    return ToolNotBuiltYet("paramlog");
}
