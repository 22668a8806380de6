#ifndef LOGTRAWLER_TOOLS_PROGRESS_LINE_H
#define LOGTRAWLER_TOOLS_PROGRESS_LINE_H

// The status line of a run on a terminal. When standard error is a
// terminal, one line there says what the tool is doing (tools/progress_text),
// redrawn in place at most ten times a second by a thread of its own; a
// terminal that cannot redraw (TERM=dumb, or no TERM) gets one line per step
// instead. When the run ends the line gives way to one summary line. Nothing
// of it goes to standard output or into a file, and with standard error a
// file or a pipe nothing is written at all.
//
// The line lives in the tools because it lives as long as the tool's run
// and reads the run record; the layers below only bump the frame's work
// counters and pass their terminal output through frame/terminal_output,
// whose hooks this line installs.

// Starts the line when standard error is a terminal; main calls it before
// the tool runs.
void StartProgressLine();

// Stops the line's thread, takes the line off and writes the summary line
// of a run that began. The run's end calls it once its record is written
// (tools/tool_run); later calls do nothing.
void EndProgressLine();

// For tests: the line on the terminal `fd` with `term` as TERM, drawn by
// DrawProgressLineNow instead of a thread.
void StartProgressLineForTest(int fd, const char* term);
void DrawProgressLineNow();

#endif
