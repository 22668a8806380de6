#ifndef LOGTRAWLER_RECORD_INDEX_PAGE_H
#define LOGTRAWLER_RECORD_INDEX_PAGE_H

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/recorded_file.h"

// The index page of a run: one self-contained HTML5 file that shows at a
// glance how the run went, from its record (`run`, as docs/run-record.md
// describes it; its "files" member is not read) and the files of its output
// folder (`files`, sorted by path). It opens from the stick over file://
// with no network: styles, charts (inline SVG) and the small sorting script
// are inside it, and it reads whole with JavaScript off. A record with
// missing or unexpected fields shows what it has. Everything from the unit
// or the stick is shown as text; links stay inside the output folder.
std::string RenderIndexPage(const nlohmann::json& run, const std::vector<RecordedFile>& files);

// Of autolog's cycles the page shows the latest kPageCycleBars and the
// latest kPageFailedCycles with failed steps: a writer may hand it only
// these in "cycles", with the whole count in "cycle_count" and the count of
// those with failed steps in "cycles_with_failed_steps".
constexpr size_t kPageCycleBars = 120;
constexpr size_t kPageFailedCycles = 50;

#endif
