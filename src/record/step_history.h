#ifndef LOGTRAWLER_RECORD_STEP_HISTORY_H
#define LOGTRAWLER_RECORD_STEP_HISTORY_H

// How long the steps of the previous run of a tool took on the same stick,
// from the run record that run left: the run.json of the newest other
// "<tool>_<14 digits>" folder beside this run's.

#include <cstdint>
#include <map>
#include <string>

// Step name -> milliseconds, for each step that run started and ended (the
// first of a name counts); empty when no such record is there or it cannot
// be read. `run_folder` is this run's output folder. Reads no further into
// the record than its steps, and at most kStepHistoryBytes of it; never
// blocks on what is no regular file.
std::map<std::string, int64_t> PreviousStepDurations(const std::string& run_folder,
                                                     const std::string& tool);

constexpr size_t kStepHistoryBytes = 4 << 20;

// The same from a record's text.
std::map<std::string, int64_t> StepDurationsOfRecord(const std::string& text,
                                                     const std::string& tool);

#endif
