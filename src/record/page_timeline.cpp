// The step timeline of the index page: inline SVG, a row per step with its
// name, a bar from its start to its end coloured by outcome, and how long it
// took. The names are text of the picture, so they read without script and
// can be searched and copied.
#include <algorithm>
#include <climits>

#include "record/html_text.h"
#include "record/page_sections.h"
#include "record/page_svg.h"
#include "record/record_view.h"

namespace {

// A damaged record may hold any number of steps; a tool has a few dozen.
constexpr size_t kMaxStepRows = 200;
constexpr int kLabelRight = 290;  // the names end here, right-aligned
constexpr int kBarsLeft = 300;
constexpr int kBarsWidth = 600;
constexpr int kRowHeight = 20;
constexpr int kRowsTop = 28;

struct StepTimes {
    bool timed = false;
    int64_t started = 0;
    int64_t ended = 0;
};

// A step that began but has no end yet runs to the time of the record.
StepTimes TimesOf(const nlohmann::json& step, int64_t record_time)
{
    StepTimes times;
    if (!TimeField(step, "started", &times.started))
        return times;
    times.timed = true;
    if (!TimeField(step, "ended", &times.ended))
        times.ended = std::max(times.started, record_time);
    if (times.ended < times.started)
        times.ended = times.started;
    return times;
}

void AppendStepTitle(std::string& out, const std::string& name, const std::string& outcome,
                     const nlohmann::json& step, const StepTimes& times)
{
    out += "<title>";
    AppendText(out, name);
    out += ": ";
    AppendText(out, outcome.empty() ? "no outcome" : outcome);
    if (times.timed) {
        out += ", " + DurationText(times.ended - times.started) + " from ";
        AppendText(out, TextField(step, "started"));
    }
    out += "</title>";
}

void AppendStepRow(std::string& out, const nlohmann::json& step, size_t row, const StepTimes& times,
                   const SvgScale& scale)
{
    const std::string name = StepName(step);
    const std::string outcome = TextField(step, "outcome");
    const int y = kRowsTop + static_cast<int>(row) * kRowHeight;
    out += "<g class=\"";
    out += OutcomeClass(outcome);
    out += "\">";
    AppendStepTitle(out, name, outcome, step, times);
    out += SvgText(kLabelRight, y + 14, "end");
    AppendText(out, Shortened(name, 44));
    out += "</text>";
    if (times.timed) {
        const int left = scale.At(times.started);
        const int right = std::max(left + 2, scale.At(times.ended));
        out += SvgRect(left, y + 3, right - left, kRowHeight - 6);
        out += SvgText(kBarsLeft + kBarsWidth + 8, y + 14);
        out += DurationText(times.ended - times.started) + "</text>";
    } else {
        out += SvgText(kBarsLeft + 4, y + 14, "start", "note");
        AppendText(out, outcome.empty() ? "no times" : outcome);
        out += "</text>";
    }
    out += "</g>\n";
}

}  // namespace

void AppendTimeline(std::string& out, const nlohmann::json& run)
{
    const nlohmann::json& steps = ArrayField(run, "steps");
    out += "<section id=\"timeline\">\n<h2>Timeline</h2>\n";
    if (steps.empty()) {
        out += "<p class=\"note\">The record holds no steps.</p>\n</section>\n";
        return;
    }
    int64_t record_time = 0;
    TimeField(run, "ended", &record_time);
    const size_t rows = std::min(steps.size(), kMaxStepRows);
    int64_t first = LLONG_MAX, last = LLONG_MIN;
    for (size_t i = 0; i < rows; ++i) {
        const StepTimes times = TimesOf(steps[i], record_time);
        if (times.timed) {
            first = std::min(first, times.started);
            last = std::max(last, times.ended);
        }
    }
    const SvgScale scale(first, last, kBarsLeft, kBarsWidth);
    const int height = kRowsTop + static_cast<int>(rows) * kRowHeight + 8;
    out += SvgOpen(1000, height, "A bar per step from its start to its end");
    out += SvgTimeAxis(scale, kRowsTop, height - 8);
    for (size_t i = 0; i < rows; ++i)
        AppendStepRow(out, steps[i], i, TimesOf(steps[i], record_time), scale);
    out += "</svg>\n";
    if (steps.size() > rows)
        out += "<p class=\"note\">" + CountOf(steps.size() - rows, "more step") + " not drawn.</p>\n";
    out += "</section>\n";
}
