#ifndef LOGTRAWLER_TOOLS_PROGRESS_TEXT_H
#define LOGTRAWLER_TOOLS_PROGRESS_TEXT_H

// The texts of the status line a terminal shows while a tool runs
// (tools/progress_line): made from the run record's view of the run and the
// frame's work counters, never from a bookkeeping of their own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "frame/work_counters.h"
#include "record/run_record.h"

// What the line shows at one moment.
struct ProgressView {
    RunProgress run;
    Activity activity;
    int64_t bytes_copied = 0;
    int64_t files_walked = 0;
    int64_t bytes_hashed = 0;
    int64_t now_ms = 0;            // the record's clock: ms since the epoch
    int64_t now_monotonic_ms = 0;  // the activity's clock
    bool cycle_queued = false;     // autolog: a tick waits for the cycle that runs
    // The previous run's step durations (record/step_history); null or
    // empty: no estimate.
    const std::map<std::string, int64_t>* last_durations = nullptr;
};

// The status line, at most `columns` - 1 characters: the last column is left
// free, so that no terminal wraps the line.
std::string StatusLine(const ProgressView& view, size_t columns);

// The line of a terminal that cannot redraw for step `index` of the view's
// steps, as it started; cut like the status line.
std::string StepLine(const RunProgress& run, size_t index, size_t columns);

// The line that stays when the run has ended: the tool, how it ended, its
// duration, autolog's cycles and the output folder.
std::string SummaryLine(const RunProgress& run);

// Time gone as a clock shows it: minutes and seconds ("1:05"), hours from
// an hour on ("1:02:03").
std::string ClockText(int64_t ms);

// What a terminal can show of a text from outside (a folder, a file name):
// control characters, and with `ascii_only` everything but printable ASCII,
// as "?"; otherwise only bytes that are no well-formed UTF-8 and C1
// controls.
std::string ShownText(const std::string& text, bool ascii_only);

#endif
