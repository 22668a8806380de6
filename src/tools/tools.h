#ifndef LOGTRAWLER_TOOLS_TOOLS_H
#define LOGTRAWLER_TOOLS_TOOLS_H

#include "frame/cmdline.h"

// The five tool entries of the tool table. Each reads its own arguments from
// the cursor, which points just past the tool name.
int ParamLog(CmdLineParam* cursor);
int FullDevLog(CmdLineParam* cursor);
int InterrogatorLog(CmdLineParam* cursor);
int AutoLog(CmdLineParam* cursor);
int FastDevLog(CmdLineParam* cursor);

#endif
