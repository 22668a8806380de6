/*
 * Turns a FolderReport into either a text line or a JSON object. Both forms take the verdict from
 * FolderStatus, the same per-state counts, and the problem lines with the number left out. Only
 * with verbose do they add one entry for each element of report.files. In text, names go through
 * ShownName; in JSON, they go through PathToJson.
 */
#include "verify/check_report.h"

#include "record/record_format.h"
#include "verify/shown_name.h"

namespace {

const char* Verdict(int status)
{
    // Any status other than intact or altered reads INCOMPLETE.
    switch (status) {
    case kStatusIntact: return "OK";
    case kStatusAltered: return "ALTERED";
    }
    return "INCOMPLETE";
}

size_t CountOf(const FolderReport& report, FileState state)
{
    // The counts are indexed by the FileState's numeric value.
    return report.counts[static_cast<size_t>(state)];
}

nlohmann::json TextOrNull(const std::string& text)
{
    // An empty text becomes JSON null, so an unknown tool or ending is not confused with a real
    // name.
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

}  // namespace

void PrintFolderText(const FolderReport& report, bool verbose, FILE* out)
{
    // The verdict is padded to ten columns so that the names line up; PrintNoRunText uses the same
    // width.
    fprintf(out, "%-10s %s: %s, %s%s; %zu intact, %zu grown, %zu altered, %zu missing, %zu not in the record\n",
            Verdict(FolderStatus(report)), ShownName(report.folder).c_str(),
            report.tool.empty() ? "tool unknown" : report.tool.c_str(),
            report.ending.empty() ? "ending unknown" : report.ending.c_str(),
            report.has_manifest ? "" : ", no manifest", CountOf(report, FileState::kIntact),
            CountOf(report, FileState::kGrown), CountOf(report, FileState::kAltered),
            CountOf(report, FileState::kMissing), CountOf(report, FileState::kNotInRecord));
    for (const std::string& line : report.problems.lines())
        fprintf(out, "  %s\n", line.c_str());
    if (report.problems.left_out() > 0)
        fprintf(out, "  and %zu problems more\n", report.problems.left_out());
    if (!verbose)
        return;
    for (const FileFinding& file : report.files) {
        // The reason and its parentheses appear only when why is not empty.
        fprintf(out, "  %s: %s%s%s%s\n", FileStateText(file.state), ShownName(file.path).c_str(),
                file.why.empty() ? "" : " (", file.why.c_str(), file.why.empty() ? "" : ")");
    }
}

void PrintNoRunText(const std::string& folder, FILE* out)
{
    fprintf(out, "%-10s %s: no run folder in it\n", "NO RUN", ShownName(folder).c_str());
}

nlohmann::json FolderJson(const FolderReport& report, bool verbose)
{
    nlohmann::json folder;
    PathToJson(report.folder, folder);
    // The status is the numeric code, not the verdict text.
    folder["status"] = FolderStatus(report);
    folder["tool"] = TextOrNull(report.tool);
    folder["ending"] = TextOrNull(report.ending);
    folder["manifest"] = report.has_manifest;
    folder["complete"] = report.complete;
    folder["intact"] = CountOf(report, FileState::kIntact);
    folder["grown"] = CountOf(report, FileState::kGrown);
    folder["altered"] = CountOf(report, FileState::kAltered);
    folder["missing"] = CountOf(report, FileState::kMissing);
    folder["not_in_record"] = CountOf(report, FileState::kNotInRecord);
    folder["problems"] = report.problems.lines();
    folder["problems_left_out"] = report.problems.left_out();
    if (!verbose)
        return folder;
    // The array is made before the loop, so verbose JSON always has "files", even when there are
    // no files.
    folder["files"] = nlohmann::json::array();
    for (const FileFinding& file : report.files) {
        nlohmann::json entry;
        PathToJson(file.path, entry);
        entry["state"] = FileStateText(file.state);
        entry["why"] = file.why;
        folder["files"].push_back(entry);
    }
    return folder;
}

nlohmann::json NoRunJson(const std::string& folder)
{
    nlohmann::json entry;
    // Only the path fields are set, with no status or counts.
    PathToJson(folder, entry);
    return entry;
}
