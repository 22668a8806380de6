// The top of the index page, the screenshot and the failure lines: what the
// run record says in words.
#include "record/html_text.h"
#include "record/page_sections.h"
#include "record/record_format.h"
#include "record/record_view.h"

namespace {

// "e-stick-full" for "stick full"; "e-unknown" for a text that names no
// ending, so that no class comes from the record.
std::string EndingClass(const std::string& ending)
{
    RunEnding parsed;
    if (!ParseRunEnding(ending, &parsed))
        return "e-unknown";
    // The class is built from the table's text for the parsed ending, not from the record's own
    // text, and its spaces become hyphens.
    std::string name = std::string("e-") + RunEndingText(parsed);
    for (char& c : name) {
        if (c == ' ')
            c = '-';
    }
    return name;
}

void AppendFact(std::string& out, const char* term, const std::string& value)
{
    out += "<dt>";
    out += term;
    out += "</dt><dd>";
    AppendText(out, value);
    out += "</dd>\n";
}

void AppendNumberFact(std::string& out, const char* term, const nlohmann::json& run,
                      const char* key, const char* unit = "")
{
    int64_t value;
    // The fact is written only when the field is a number, and the unit follows directly, so a
    // period of 30 shows as "30 s".
    if (NumberField(run, key, &value))
        AppendFact(out, term, std::to_string(value) + unit);
}

// The times of the run and how long it took, or has taken so far.
void AppendTimes(std::string& out, const nlohmann::json& run)
{
    // A record whose ending is "running" relabels the second time and the span, since the run had
    // not ended when the record was written.
    const bool running = TextField(run, "ending") == "running";
    const std::string started = TextField(run, "started");
    const std::string ended = TextField(run, "ended");
    AppendFact(out, "Started", started.empty() ? "unknown" : started);
    AppendFact(out, running ? "Recorded" : "Ended", ended.empty() ? "unknown" : ended);
    int64_t from, to;
    // The span is shown only when both times parse, so an unknown time leaves it out.
    if (ParseIsoUtc(started, &from) && ParseIsoUtc(ended, &to))
        AppendFact(out, running ? "Running for" : "Duration", DurationText(to - from));
}

// Where the utility's log went, a link when it is a file of the folder.
void AppendLogFact(std::string& out, const nlohmann::json& run)
{
    const std::string log = TextField(run, "log");
    out += "<dt>Log</dt><dd>";
    if (!log.empty()) {
        AppendFileLink(out, log);
    } else {
        // Without a log file, the record's text for where the log went is shown as plain text.
        const std::string destination = TextField(run, "log_destination");
        AppendText(out, destination.empty() ? "unknown" : destination);
    }
    out += "</dd>\n";
}

void AppendCommandFact(std::string& out, const nlohmann::json& run)
{
    std::string command = TextField(run, "program");
    for (const nlohmann::json& argument : ArrayField(run, "arguments")) {
        // Arguments that are not strings are dropped, and the rest are joined with single spaces
        // and no quoting.
        if (argument.is_string())
            command += " " + argument.get<std::string>();
    }
    const std::string version = TextField(run, "version");
    if (!version.empty())
        AppendFact(out, "Version", version);
    if (!command.empty())
        AppendFact(out, "Command", command);
}

void AppendCounts(std::string& out, const nlohmann::json& run)
{
    const nlohmann::json& steps = ArrayField(run, "steps");
    // Four slots hold the outcomes of kOutcomes in their order, and a fifth holds any other text,
    // including an empty or missing outcome.
    size_t counts[5] = {};
    for (const nlohmann::json& step : steps) {
        const std::string outcome = TextField(step, "outcome");
        size_t i = 0;
        // The search stops at 4 when no name matches, which puts the step in the fifth slot.
        while (i < 4 && outcome != kOutcomes[i])
            ++i;
        ++counts[i];
    }
    int64_t cycle;
    if (NumberField(run, "steps_cycle", &cycle))
        out += "<p>Steps of cycle " + std::to_string(cycle) + ": <span id=\"counts\">";
    else
        out += "<p>Steps: <span id=\"counts\">";
    // The four named outcomes appear even at zero; the other count appears only when some step has
    // one.
    for (size_t i = 0; i < 4; ++i) {
        out += "<span class=\"";
        out += OutcomeClass(kOutcomes[i]);
        out += "\">" + std::to_string(counts[i]) + " " + kOutcomes[i] + "</span>";
    }
    if (counts[4] > 0)
        out += "<span class=\"o-other\">" + std::to_string(counts[4]) + " other</span>";
    out += "</span></p>\n";
}

}  // namespace

void AppendTop(std::string& out, const nlohmann::json& run)
{
    const std::string tool = TextField(run, "tool");
    std::string ending = TextField(run, "ending");
    // An empty ending shows as "unknown", which ParseRunEnding does not accept, so the badge gets
    // the class e-unknown.
    if (ending.empty())
        ending = "unknown";
    out += "<header>\n<h1><span id=\"tool\">";
    AppendText(out, tool.empty() ? "unknown tool" : tool);
    out += "</span> <span id=\"ending\" class=\"badge ";
    out += EndingClass(ending);
    out += "\">";
    AppendText(out, ending);
    out += "</span></h1>\n<p id=\"folder\">";
    AppendText(out, TextField(run, "folder"));
    out += "</p>\n<dl id=\"facts\">\n";
    // VIN and ESN appear only when the record holds them, and the first letter of the key picks
    // the label.
    for (const char* key : {"vin", "esn"}) {
        const std::string value = TextField(run, key);
        if (!value.empty())
            AppendFact(out, key[0] == 'v' ? "VIN" : "ESN", value);
    }
    AppendTimes(out, run);
    AppendNumberFact(out, "Signal", run, "signal");
    AppendNumberFact(out, "Exit status", run, "exit_status");
    AppendNumberFact(out, "Period", run, "period", " s");
    AppendNumberFact(out, "Cycles begun", run, "cycle_count");
    AppendLogFact(out, run);
    AppendCommandFact(out, run);
    out += "</dl>\n";
    AppendCounts(out, run);
    out += "</header>\n";
}

void AppendScreenshot(std::string& out, const nlohmann::json& run)
{
    out += "<section id=\"screenshot\">\n<h2>Screenshot</h2>\n";
    const nlohmann::json* shot = ObjectField(run, "screenshot");
    std::string path, href;
    // The section says no screenshot was taken when the field is missing, when it holds no usable
    // path, or when no link can be made from the path.
    if (shot == nullptr || !PathFromJson(*shot, &path) || !AppendHref(href, path)) {
        out += "<p class=\"note\">The run took no screenshot.</p>\n</section>\n";
        return;
    }
    out += "<figure><img src=\"" + href + "\" alt=\"The unit's screen\"><figcaption>";
    AppendText(out, path);
    const std::string taken = TextField(*shot, "taken");
    if (!taken.empty()) {
        out += ", taken ";
        AppendText(out, taken);
    }
    out += "</figcaption></figure>\n</section>\n";
}

namespace {

// A damaged record may hold any number of lines; a few hundred tell enough.
constexpr size_t kMaxFailureRows = 300;

// Rows are collected before the section is written, because whether a table appears at all depends
// on the totals.
struct FailureRows {
    std::string html;
    size_t shown = 0;
    // Counts the lines past the row limit plus the lines the steps themselves report as left out.
    uint64_t left_out = 0;
};

void AddFailureRow(FailureRows& rows, const std::string& step, const std::string& outcome,
                   std::string line)
{
    // Once the limit is reached, a line is only counted, not shown.
    if (rows.shown == kMaxFailureRows) {
        ++rows.left_out;
        return;
    }
    ++rows.shown;
    // Line endings are trimmed so the cell holds only the line's text.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    rows.html += "<tr><td>";
    AppendText(rows.html, step);
    rows.html += "</td><td class=\"";
    rows.html += OutcomeClass(outcome);
    rows.html += "\">";
    AppendText(rows.html, outcome);
    rows.html += "</td><td><code>";
    AppendText(rows.html, line);
    rows.html += "</code></td></tr>\n";
}

void AddLines(FailureRows& rows, const nlohmann::json& lines, const std::string& step,
              const std::string& outcome)
{
    for (const nlohmann::json& line : lines) {
        // Entries that are not strings are neither shown nor counted.
        if (line.is_string())
            AddFailureRow(rows, step, outcome, line.get<std::string>());
    }
}

}  // namespace

void AppendFailures(std::string& out, const nlohmann::json& run)
{
    FailureRows rows;
    for (const nlohmann::json& step : ArrayField(run, "steps")) {
        AddLines(rows, ArrayField(step, "lines"), StepName(step), TextField(step, "outcome"));
        int64_t left_out;
        // A missing, non-numeric or non-positive count adds nothing.
        if (NumberField(step, "lines_left_out", &left_out) && left_out > 0)
            rows.left_out += static_cast<uint64_t>(left_out);
    }
    // The run's own lines come after every step's lines, with the run's ending as their outcome,
    // so they are the first to be cut by the row limit.
    AddLines(rows, ArrayField(run, "lines"), "(the run)", TextField(run, "ending"));

    out += "<section id=\"failures\">\n<h2>Failures</h2>\n";
    // When every line was left out, the table is still written, with an empty body and a footer
    // giving the count.
    if (rows.shown == 0 && rows.left_out == 0) {
        out += "<p class=\"note\">The run logged no failure.</p>\n</section>\n";
        return;
    }
    out += "<table>\n<thead><tr><th>Step</th><th>Outcome</th><th>Line</th></tr></thead>\n<tbody>\n";
    out += rows.html;
    out += "</tbody>\n";
    if (rows.left_out > 0)
        out += "<tfoot><tr><td colspan=\"3\">" + CountOf(rows.left_out, "more line") +
               " in the utility log</td></tr></tfoot>\n";
    out += "</table>\n</section>\n";
}
