#ifndef LOGTRAWLER_TOOLS_TOOL_RUN_H
#define LOGTRAWLER_TOOLS_TOOL_RUN_H

#include "frame/cmdline.h"
#include "record/record_format.h"

// A tool's run with the cursor, returning the tool's result.
typedef int (*ToolBody)(CmdLineParam* cursor);

// Runs `body`. A full stick ends a run by throwing the I/O error policy's
// int up to here: `termination` is logged, the run's record is tried once,
// and the process ends with status 1. A stop asked for ends it once `body`
// has returned: "Stopped by signal %d", the record, and the status a shell
// gives a command ended by that signal (128 + its number). Otherwise
// returns what `body` returned.
int RunTool(ToolBody body, CmdLineParam* cursor, const char* termination);

// The end of a run that met a full stick: its termination line (none when
// null: the caller wrote it), its record tried once without a word about a
// failure, the status line's summary, status 1.
[[noreturn]] void EndRunOnFullStick(const char* termination);

// Writes the record of a run that ends with `ending` and `status`, after its
// last log line, and ends the status line of a terminal with its summary. A
// full stick met on the way ends the run as any full stick does, with the
// termination line of the tool that ran.
void FinishRunRecord(RunEnding ending, int status);

// The end of a run that a stop cut short, as above; returns when no stop
// was asked for.
void EndRunIfStopped();

#endif
