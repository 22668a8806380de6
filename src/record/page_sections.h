#ifndef LOGTRAWLER_RECORD_PAGE_SECTIONS_H
#define LOGTRAWLER_RECORD_PAGE_SECTIONS_H

// The parts of the index page, in their order on it. Each appends its HTML
// to `out` and reads the record with record_view, so that any field may be
// missing.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/recorded_file.h"

// Tool, ending, times, VIN and ESN, and the counts of the steps by outcome.
void AppendTop(std::string& out, const nlohmann::json& run);
// A bar per step from its start to its end.
void AppendTimeline(std::string& out, const nlohmann::json& run);
// autolog: a bar per cycle, its failed steps and the rotations mirrored.
void AppendCycles(std::string& out, const nlohmann::json& run);
void AppendScreenshot(std::string& out, const nlohmann::json& run);
// The failure lines the steps and the run logged.
void AppendFailures(std::string& out, const nlohmann::json& run);
// Per folder the count and size of its files and the largest of them.
void AppendCollected(std::string& out, const std::vector<RecordedFile>& files);

// The page's class for a step outcome as the record names it ("o-done",
// "o-timed-out"); "o-other" for a text that names none.
const char* OutcomeClass(const std::string& outcome);

// The step outcomes in the order the page counts them.
extern const char* const kOutcomes[4];

// A step's name as the page shows it when the record has none.
std::string StepName(const nlohmann::json& step);

#endif
