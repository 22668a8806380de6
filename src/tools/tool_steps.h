#ifndef LOGTRAWLER_TOOLS_TOOL_STEPS_H
#define LOGTRAWLER_TOOLS_TOOL_STEPS_H

#include <cstddef>
#include <string>

#include "frame/output_folder.h"

// One step of a tool's collection: an opening line, one action, a closing
// line. Both lines are formats with one "%s" for a time stamp. Every closing
// line, and an opening line marked fresh, takes a new stamp; any other
// opening line repeats the stamp of the line before it.
struct ToolStep {
    const char* opening;  // null: the step logs no lines of its own
    bool fresh;
    void (*action)(const char* folder);
    const char* closing;
    const char* name = nullptr;  // for the run record, when there is no opening line
};

// The stamp carried from one "+"/"-" line to the next during a run.
class StepStamp {
public:
    void Opening(const char* format, bool fresh);
    void Closing(const char* format);

private:
    char stamp_[kTimeStampSize] = {};
};

// The step's name in the run record: its opening line without the time
// stamp and the "+" ("Copying df"), or its own name when it has no line.
std::string StepName(const ToolStep& step);

// Announces the steps to the run record before any of them runs, so that
// those a run never reaches are recorded as skipped.
void PlanToolSteps(const ToolStep* steps, size_t count);

// Runs the steps in order into `folder`, each one recorded in the run
// record. Ends early after a step during which a stop was asked for, and,
// with `stop`, when that says so after a step.
void RunToolSteps(const ToolStep* steps, size_t count, const char* folder, StepStamp& stamp,
                  bool (*stop)() = nullptr);

#endif
