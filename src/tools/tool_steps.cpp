#include "tools/tool_steps.h"

#include "frame/util_log.h"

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

void RunToolSteps(const ToolStep* steps, size_t count, const char* folder, StepStamp& stamp,
                  bool (*stop)())
{
    for (size_t i = 0; i < count; ++i) {
        const ToolStep& step = steps[i];
        if (step.opening != nullptr)
            stamp.Opening(step.opening, step.fresh);
        step.action(folder);
        if (step.closing != nullptr)
            stamp.Closing(step.closing);
        if (stop != nullptr && stop())
            return;
    }
}
