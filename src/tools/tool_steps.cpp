/*
 * Turns a tool's step table into run-record entries and log lines: PlanToolSteps records every
 * name first, then RunToolSteps runs each action between its stamped lines and its recorded start
 * and end.
 */
#include "tools/tool_steps.h"

#include <cstring>

#include "frame/util_log.h"
#include "platform/stop_signal.h"
#include "record/run_record.h"

void StepStamp::Opening(const char* format, bool fresh)
{
    if (fresh)
        GetTimeStamp(stamp_);
    UtilLog(format, stamp_);
}

void StepStamp::Closing(const char* format)
{
    GetTimeStamp(stamp_);
    UtilLog(format, stamp_);
}

std::string StepName(const ToolStep& step)
{
    if (step.opening == nullptr)
        return step.name != nullptr ? step.name : "";
    std::string name = step.opening;
    // Each piece is stripped at most once, in this order, and a missing one is skipped: "Copying
    // df %s +\n" loses "\n", "+", " ", "%s", " " and becomes "Copying df".
    for (const char* tail : {"\n", "+", " ", "%s", " "}) {
        const size_t length = strlen(tail);
        if (name.size() >= length && name.compare(name.size() - length, length, tail) == 0)
            name.erase(name.size() - length);
    }
    return name;
}

void PlanToolSteps(const ToolStep* steps, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        RecordPlannedStep(StepName(steps[i]).c_str());
}

void RunToolSteps(const ToolStep* steps, size_t count, const char* folder, StepStamp& stamp,
                  bool (*stop)())
{
    for (size_t i = 0; i < count; ++i) {
        const ToolStep& step = steps[i];
        RecordStepStarted(StepName(step).c_str());
        if (step.opening != nullptr)
            stamp.Opening(step.opening, step.fresh);
        step.action(folder);
        if (step.closing != nullptr)
            stamp.Closing(step.closing);
        RecordStepEnded();
        // Checked only after the step's end is recorded, so a stopped run still records its last
        // step as ended.
        if (StopRequested() || (stop != nullptr && stop()))
            return;
    }
}
