// The cycles of an autolog run on the index page: a column per cycle as
// tall as the cycle took, the cycles with failed steps marked, and the
// rotations of the PAS debug logs mirrored on the stick beneath the cycle
// they came in. A run of hours has thousands of cycles: the chart shows the
// latest, the tables the latest with failures and rotations.
#include <algorithm>
#include <vector>

#include "record/html_text.h"
#include "record/index_page.h"
#include "record/page_sections.h"
#include "record/page_svg.h"
#include "record/record_view.h"

namespace {

// Only the latest 60 rotations get a table row; the footer counts the rest.
constexpr size_t kMaxRotationRows = 60;
// The chart marks at most the latest 500 rotations.
constexpr size_t kMaxRotationMarks = 500;
constexpr int kChartLeft = 70;
constexpr int kChartWidth = 910;
constexpr int kChartTop = 16;
constexpr int kChartHeight = 140;
// The chart's baseline, y = 156: columns rise from it, and rotation marks and cycle numbers sit
// below it.
constexpr int kBase = kChartTop + kChartHeight;

struct Cycle {
    std::string number;
    int64_t started = 0;
    // A cycle with no "ended" time counts as running.
    int64_t ended = 0;  // the time of the record while the cycle runs
    bool running = false;
    std::vector<std::string> failed;
};

// False for a cycle the record gives no start.
bool ReadCycle(const nlohmann::json& entry, int64_t record_time, Cycle* cycle)
{
    int64_t number;
    // A missing or non-numeric number shows as "?".
    cycle->number = NumberField(entry, "number", &number) ? std::to_string(number) : "?";
    if (!TimeField(entry, "started", &cycle->started))
        return false;
    // With no end, a cycle is running and ends at the record's time, which is 0 when the record
    // has none.
    cycle->running = !TimeField(entry, "ended", &cycle->ended);
    if (cycle->running)
        cycle->ended = record_time;
    // The clamp keeps every duration at zero or above: started 1000 with a record time of 0 gives
    // ended 1000, a 0 ms cycle.
    cycle->ended = std::max(cycle->ended, cycle->started);
    // Non-text names are dropped; HasFailedSteps applies the same rule, so the failed-only list
    // and the marks agree.
    for (const nlohmann::json& name : ArrayField(entry, "failed")) {
        if (name.is_string())
            cycle->failed.push_back(name.get<std::string>());
    }
    return true;
}

void AppendFailedNames(std::string& out, const std::vector<std::string>& failed)
{
    for (size_t i = 0; i < failed.size(); ++i) {
        if (i > 0)
            out += ", ";
        AppendText(out, failed[i]);
    }
}

void AppendCycleBar(std::string& out, const Cycle& cycle, int x, int width, const SvgScale& height)
{
    // A running cycle is blue even when it already has failed steps.
    const char* css_class = cycle.running ? "o-running" : cycle.failed.empty() ? "o-done" : "o-failed";
    // The clamp keeps every column at least 2 units tall, so a 0 ms cycle still shows.
    const int top = std::min(kBase - 2, height.At(cycle.ended - cycle.started));
    out += std::string("<g class=\"") + css_class + "\"><title>Cycle ";
    AppendText(out, cycle.number);
    out += ": " + DurationText(cycle.ended - cycle.started) + (cycle.running ? ", running" : "");
    if (!cycle.failed.empty()) {
        out += ", failed: ";
        AppendFailedNames(out, cycle.failed);
    }
    out += "</title>" + SvgRect(x, top, width, kBase - top);
    if (!cycle.failed.empty())
        out += SvgText(x + width / 2, top - 3, "middle", "mark") + "\xC3\x97</text>";  // U+00D7
    out += "</g>\n";
}

// Where in the chart a time falls: within the column of the cycle it came
// in, as far along as it came between that cycle's start and the next.
int SlotPosition(const std::vector<Cycle>& cycles, int64_t at, double slot)
{
    // Steps forward while the next cycle started at or before the time, stopping at the first that
    // started after it.
    size_t i = 0;
    while (i + 1 < cycles.size() && cycles[i + 1].started <= at)
        ++i;
    // The last cycle spans to its end, or to the time itself when that is later, which puts the
    // time at the column's right edge.
    const int64_t next = i + 1 < cycles.size() ? cycles[i + 1].started : std::max(at, cycles[i].ended);
    // A zero-length span gives 0 instead of dividing by zero. Example: a cycle starting at 10 000
    // with the next at 20 000 and a time of 15 000 gives 0.5; with slot 9.1 and i = 3, x = 70 +
    // int(9.1 × 3.5) = 101.
    const double along =
        next > cycles[i].started ? static_cast<double>(at - cycles[i].started) / (next - cycles[i].started) : 0;
    return kChartLeft + static_cast<int>(slot * (i + std::min(1.0, along)));
}

void AppendRotationMarks(std::string& out, const nlohmann::json& rotations,
                         const std::vector<Cycle>& cycles, double slot)
{
    const size_t first = rotations.size() > kMaxRotationMarks ? rotations.size() - kMaxRotationMarks : 0;
    for (size_t i = first; i < rotations.size(); ++i) {
        int64_t at;
        // A rotation with no time, or from before the first charted cycle, gets no mark.
        if (!TimeField(rotations[i], "at", &at) || at < cycles.front().started)
            continue;
        const int x = SlotPosition(cycles, at, slot);
        // An upward-pointing triangle, 8 wide and 8 tall, with its tip 3 below the baseline.
        out += "<path class=\"rot\" d=\"M" + std::to_string(x) + " " + std::to_string(kBase + 3) +
               "l-4 8h8z\"><title>Rotation ";
        AppendText(out, TextField(rotations[i], "from"));
        out += " \xE2\x86\x92 ";  // U+2192
        AppendText(out, TextField(rotations[i], "to"));
        out += "</title></path>\n";
    }
}

void AppendCycleAxis(std::string& out, const std::vector<Cycle>& cycles, double slot, int64_t longest)
{
    out += SvgLine(kChartLeft, kBase, kChartLeft + kChartWidth, kBase, "grid");
    out += SvgText(kChartLeft - 6, kChartTop + 4, "end", "note") + DurationText(longest) + "</text>";
    out += SvgText(kChartLeft - 6, kBase, "end", "note") + "0</text>\n";
    // Labels every ceil(n/10)th cycle, so at most ten: 120 cycles label every 12th, starting from
    // the first.
    const size_t every = (cycles.size() + 9) / 10;
    for (size_t i = 0; i < cycles.size(); i += every) {
        out += SvgText(kChartLeft + static_cast<int>(slot * (i + 0.5)), kBase + 26, "middle", "note");
        AppendText(out, cycles[i].number);
        out += "</text>";
    }
    out += "\n";
}

void AppendCycleChart(std::string& out, const std::vector<Cycle>& cycles, const nlohmann::json& run)
{
    // Starting at 1 keeps the scale's range above zero when every cycle took 0 ms.
    int64_t longest = 1;
    for (const Cycle& cycle : cycles)
        longest = std::max(longest, cycle.ended - cycle.started);
    const SvgScale height(0, longest, kBase, -kChartHeight);
    // Each cycle gets an equal share of the width: 120 cycles give slots of about 7.58, and
    // columns of int(5.3) = 5.
    const double slot = static_cast<double>(kChartWidth) / cycles.size();
    const int width = std::max(2, static_cast<int>(slot * 0.7));
    // 34 units below the baseline leave room for the rotation marks and the cycle numbers.
    out += SvgOpen(1000, kBase + 34, "A column per cycle as tall as the cycle took");
    AppendCycleAxis(out, cycles, slot, longest);
    for (size_t i = 0; i < cycles.size(); ++i)
        AppendCycleBar(out, cycles[i], kChartLeft + static_cast<int>(slot * i), width, height);
    AppendRotationMarks(out, ArrayField(run, "rotations"), cycles, slot);
    out += "</svg>\n<p class=\"note\">A column per cycle (the latest " + CountText(cycles.size()) +
           "), as tall as it took: <span class=\"o-done\">done</span>, <span class=\"o-failed\">"
           "\xC3\x97 with failed steps</span>, <span class=\"o-running\">running</span>; "
           "<span class=\"rot\">\xE2\x96\xB2</span> a rotation mirrored.</p>\n";
}

}  // namespace

namespace {

// `failed` holds the latest cycles with failed steps, oldest first, of
// `total` in the run.
void AppendFailedCycles(std::string& out, const std::vector<Cycle>& failed, size_t total)
{
    // No heading or table when none of the listed cycles failed.
    if (failed.empty())
        return;
    out += "<h3>Cycles with failed steps, latest first</h3>\n<table class=\"sortable\">\n<thead><tr>"
           "<th class=\"n\">Cycle</th><th class=\"n\">Took</th><th>Failed steps</th></tr></thead>\n"
           "<tbody>\n";
    // The list is oldest first; reading it backwards puts the latest on top.
    for (auto cycle = failed.rbegin(); cycle != failed.rend(); ++cycle) {
        out += "<tr><td class=\"n\">";
        AppendText(out, cycle->number);
        // The raw milliseconds in data-v make the sorting script compare durations as numbers, not
        // as text.
        out += "</td><td class=\"n\" data-v=\"" + std::to_string(cycle->ended - cycle->started) + "\">" +
               DurationText(cycle->ended - cycle->started) + "</td><td>";
        AppendFailedNames(out, cycle->failed);
        out += "</td></tr>\n";
    }
    out += "</tbody>\n";
    // `total` may cover more cycles than were listed: 80 in the run and 50 listed give "30 earlier
    // cycles".
    if (total > failed.size())
        out += "<tfoot><tr><td colspan=\"3\">" + CountOf(total - failed.size(), "earlier cycle") +
               " with failed steps</td></tr></tfoot>\n";
    out += "</table>\n";
}

void AppendRotations(std::string& out, const nlohmann::json& rotations)
{
    if (rotations.empty())
        return;
    // `first` is also the number of rotations left out, which the footer reports.
    const size_t first = rotations.size() > kMaxRotationRows ? rotations.size() - kMaxRotationRows : 0;
    out += "<h3>Rotations mirrored</h3>\n<table>\n<thead><tr><th>At</th><th>From</th><th>To</th>"
           "</tr></thead>\n<tbody>\n";
    for (size_t i = first; i < rotations.size(); ++i) {
        out += "<tr>";
        for (const char* key : {"at", "from", "to"}) {
            out += "<td>";
            // Each field, the time included, shows as its raw text from the record.
            AppendText(out, TextField(rotations[i], key));
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n";
    if (first > 0)
        out += "<tfoot><tr><td colspan=\"3\">" + CountOf(first, "earlier rotation") + "</td></tr></tfoot>\n";
    out += "</table>\n";
}

bool HasFailedSteps(const nlohmann::json& entry)
{
    for (const nlohmann::json& name : ArrayField(entry, "failed")) {
        if (name.is_string())
            return true;
    }
    return false;
}

// The latest `most` cycles (those with failed steps only, when asked) that
// the record gives a start, oldest first. Only these have their times
// read: a run of hours has thousands of cycles, and this runs at the end of
// each.
std::vector<Cycle> LatestCycles(const nlohmann::json& entries, int64_t record_time, size_t most,
                                bool failed_only)
{
    std::vector<Cycle> cycles;
    // Walks from the newest entry and stops once `most` are found; entries with no start are
    // skipped and do not count.
    for (size_t i = entries.size(); i-- > 0 && cycles.size() < most;) {
        Cycle cycle;
        if ((!failed_only || HasFailedSteps(entries[i])) && ReadCycle(entries[i], record_time, &cycle))
            cycles.push_back(std::move(cycle));
    }
    // Reversed so the chart and the tables read oldest first.
    std::reverse(cycles.begin(), cycles.end());
    return cycles;
}

std::string CyclesSummary(const nlohmann::json& run, size_t failed)
{
    int64_t begun, period;
    // Without "cycle_count" the length of "cycles" is used, which may be only the latest cycles
    // the writer passed on.
    if (!NumberField(run, "cycle_count", &begun))
        begun = static_cast<int64_t>(ArrayField(run, "cycles").size());
    // A negative count shows as 0.
    std::string text = CountOf(static_cast<uint64_t>(std::max<int64_t>(begun, 0)), "cycle") + " begun";
    if (NumberField(run, "period", &period))
        text += ", one every " + std::to_string(period) + " s";
    text += "; " + CountText(failed) + " with failed steps; " +
            CountOf(ArrayField(run, "rotations").size(), "rotation") + " mirrored.";
    return text;
}

}  // namespace

void AppendCycles(std::string& out, const nlohmann::json& run)
{
    const nlohmann::json& entries = ArrayField(run, "cycles");
    // Shown for any autolog run, even before its first cycle, and for any other tool whose record
    // has cycles.
    if (TextField(run, "tool") != "autolog" && entries.empty())
        return;
    int64_t record_time = 0;
    // Left at 0 when the record has no end time; ReadCycle then gives running cycles a duration of
    // 0.
    TimeField(run, "ended", &record_time);
    int64_t counted = -1;
    // The run's own count is used when present and non-negative; otherwise the entries at hand are
    // counted.
    const size_t failed = NumberField(run, "cycles_with_failed_steps", &counted) && counted >= 0
                              ? static_cast<size_t>(counted)
                              : static_cast<size_t>(std::count_if(entries.begin(), entries.end(), HasFailedSteps));
    out += "<section id=\"cycles\">\n<h2>Cycles</h2>\n<p>" + CyclesSummary(run, failed) + "</p>\n";
    // The chart and the failed-cycle table read the entries separately, so the table may reach
    // cycles older than any in the chart.
    const std::vector<Cycle> latest = LatestCycles(entries, record_time, kPageCycleBars, false);
    if (!latest.empty())
        AppendCycleChart(out, latest, run);
    AppendFailedCycles(out, LatestCycles(entries, record_time, kPageFailedCycles, true), failed);
    AppendRotations(out, ArrayField(run, "rotations"));
    out += "</section>\n";
}
