#include "tools/progress_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "record/html_text.h"
#include "record/record_format.h"

namespace {

// Between the parts of a line.
const char kGap[] = "  ";

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Whole seconds gone, and whole seconds of a limit (a part counts).
int64_t SecondsGone(int64_t ms)
{
    return ms > 0 ? ms / 1000 : 0;
}
int64_t SecondsOfLimit(int64_t ms)
{
    return (ms + 999) / 1000;
}

// Adds a part to a line, with the gap when the line has a part before it.
void Append(std::string& line, const std::string& part)
{
    if (!part.empty())
        line += (line.empty() ? "" : kGap) + part;
}

std::string CutTo(const std::string& line, size_t columns)
{
    return columns == 0 ? std::string() : line.substr(0, columns - 1);
}

// "step 3/8 Copying df", from the step's name as the record keeps it.
std::string StepPart(const RunProgress& run, size_t index)
{
    return Printed("step %zu/%zu ", index + 1, run.steps.size()) +
           ShownText(run.steps[index].name, true);
}

// The tool and, for autolog, its cycle.
std::string Head(const RunProgress& run)
{
    std::string head = ShownText(run.tool, true);
    if (run.autolog && run.cycle > 0)
        head += kGap + Printed("cycle %d", run.cycle);
    return head;
}

// The step that runs, or the last one that began; -1 before the first.
int LatestStep(const RunProgress& run)
{
    if (run.current >= 0)
        return run.current;
    int latest = -1;
    for (size_t i = 0; i < run.steps.size(); ++i) {
        if (run.steps[i].started >= 0)
            latest = static_cast<int>(i);
    }
    return latest;
}

// The step that runs, or "" between steps.
std::string RunningStepName(const RunProgress& run)
{
    return run.current >= 0 ? run.steps[static_cast<size_t>(run.current)].name : "";
}

// A command's program and what it reads, unless the step's name says that
// already; a service's queue.
std::string ActivityName(const Activity& activity, const std::string& step_name)
{
    std::string name = ShownText(activity.what, true);
    const std::string input = activity.input;
    if (!input.empty() && step_name.find(input) == std::string::npos)
        name += " " + ShownText(input, true);
    if (activity.size >= 0)
        name += " " + BytesText(static_cast<uint64_t>(activity.size)) + ",";
    return activity.kind == ActivityKind::kServiceWait ? "waiting for " + name : name;
}

std::string ActivityPart(const ProgressView& view)
{
    const Activity& activity = view.activity;
    if (activity.kind == ActivityKind::kHashing) {
        std::string text = "hashed " + BytesText(static_cast<uint64_t>(view.bytes_hashed));
        if (activity.size >= 0)
            text += " of " + BytesText(static_cast<uint64_t>(activity.size));
        return text;
    }
    const int64_t gone = SecondsGone(view.now_monotonic_ms - activity.started_ms);
    std::string text = ActivityName(activity, RunningStepName(view.run));
    text += Printed(" %" PRId64 " s", gone);
    if (activity.limit_ms > 0)
        text += Printed(" of %" PRId64 " s", SecondsOfLimit(activity.limit_ms));
    return text;
}

// What the step has done so far: the wait or hash it is in, the files its
// walks met, the bytes its copies wrote.
std::string WorkPart(const ProgressView& view)
{
    std::string text;
    if (view.activity.kind != ActivityKind::kNone)
        text = ActivityPart(view);
    std::string counts;
    if (view.files_walked > 0)
        counts = CountOf(static_cast<uint64_t>(view.files_walked), "file");
    if (view.bytes_copied > 0) {
        counts += counts.empty() ? "" : ", ";
        counts += BytesText(static_cast<uint64_t>(view.bytes_copied)) + " copied";
    }
    if (!counts.empty())
        text += (text.empty() ? "" : kGap) + counts;
    return text;
}

// What the previous run's steps took for the steps still to come and the
// rest of the one that runs; -1 when any of them is not known.
int64_t RemainingMs(const ProgressView& view)
{
    const RunProgress& run = view.run;
    int64_t left = 0;
    bool any = false;
    for (size_t i = 0; i < run.steps.size(); ++i) {
        const ProgressStep& step = run.steps[i];
        if (step.started >= 0 && static_cast<int>(i) != run.current)
            continue;
        const auto last = view.last_durations->find(step.name);
        if (last == view.last_durations->end())
            return -1;
        const int64_t spent = step.started >= 0 ? view.now_ms - step.started : 0;
        left += last->second > spent ? last->second - spent : 0;
        any = true;
    }
    return any ? left : -1;
}

std::string EstimatePart(const ProgressView& view)
{
    if (view.run.autolog || view.last_durations == nullptr || view.last_durations->empty())
        return "";
    const int64_t left = RemainingMs(view);
    return left < 0 ? "" : ", about " + ClockText(left) + " left";
}

// autolog between and around its cycles: how long the last one took and
// when the next begins (its timer ticks every period from the first cycle).
std::string CyclePart(const ProgressView& view)
{
    const RunProgress& run = view.run;
    std::string text;
    if (run.last_cycle_ms >= 0)
        text = "last cycle " + DurationText(run.last_cycle_ms);
    if (view.cycle_queued) {
        Append(text, "next cycle at once");
    } else if (run.period > 0 && run.first_cycle_started >= 0) {
        const int64_t period_ms = static_cast<int64_t>(run.period) * 1000;
        const int64_t since_first = std::max<int64_t>(0, view.now_ms - run.first_cycle_started);
        const int64_t next = (since_first / period_ms + 1) * period_ms;
        Append(text, "next cycle in " + ClockText(next - since_first));
    }
    return text;
}

// Where the run stands: its step, how long that has run and, with the
// previous run's record, how long the rest will take; or that it has not
// begun a step yet.
std::string StepsPart(const ProgressView& view)
{
    const RunProgress& run = view.run;
    const int latest = LatestStep(run);
    if (latest < 0)
        return run.autolog && run.cycle > 0 ? "" : "starting";
    const ProgressStep& step = run.steps[static_cast<size_t>(latest)];
    std::string text = StepPart(run, static_cast<size_t>(latest));
    if (latest == run.current)
        text += " " + ClockText(view.now_ms - step.started);
    else
        text += " done";
    return text + EstimatePart(view);
}

}  // namespace

// The most telling first, as a narrow terminal cuts the end: the step and
// what is left, what the step is doing, autolog's cycles, the whole run.
std::string StatusLine(const ProgressView& view, size_t columns)
{
    const RunProgress& run = view.run;
    std::string line = Head(run);
    const bool between_cycles = run.autolog && run.cycle > 0 && run.cycle_ended >= 0;
    Append(line, between_cycles ? "done" : StepsPart(view));
    if (!between_cycles)
        Append(line, WorkPart(view));
    if (run.autolog)
        Append(line, CyclePart(view));
    Append(line, "run " + ClockText(view.now_ms - run.started));
    return CutTo(line, columns);
}

std::string StepLine(const RunProgress& run, size_t index, size_t columns)
{
    std::string line = Head(run) + kGap + StepPart(run, index);
    Append(line, "run " + ClockText(run.steps[index].started - run.started));
    return CutTo(line, columns);
}

std::string SummaryLine(const RunProgress& run)
{
    std::string line = ShownText(run.tool, true) + ": " + RunEndingText(run.ending) + ", " +
                       ClockText(run.ended_at - run.started);
    if (run.autolog)
        line += Printed(", %d cycle%s", run.cycle, run.cycle == 1 ? "" : "s");
    return line + ", output in " + ShownText(run.folder, false);
}

std::string ClockText(int64_t ms)
{
    const int64_t seconds = SecondsGone(ms);
    if (seconds < 3600)
        return Printed("%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return Printed("%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60,
                   seconds % 60);
}

std::string ShownText(const std::string& text, bool ascii_only)
{
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = ascii_only ? 1 : Utf8SequenceAt(text, at);
        if (length == 0) {
            shown += '?';
            ++at;
            continue;
        }
        // U+0080 to U+009F, the C1 controls, in UTF-8.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        const bool control = c < 0x20 || c == 0x7F || c1;
        if (control || (ascii_only && c >= 0x80))
            shown += '?';
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}
