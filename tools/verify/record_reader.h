#ifndef LOGTRAWLER_VERIFY_RECORD_READER_H
#define LOGTRAWLER_VERIFY_RECORD_READER_H

#include <string>
#include <vector>

#include "record/record_format.h"
#include "record/recorded_file.h"
#include "verify/problems.h"

// Nesting deeper than this is refused: a record is four levels deep.
constexpr int kMaxRecordDepth = 64;

// What the check needs of run.json.
struct RunRecord {
    bool read = false;          // a format-1 object that names its tool and its ending
    std::string tool;           // empty when it names no tool of ours
    std::string ending_text;    // empty when it names no ending
    RunEnding ending = RunEnding::kAbnormal;
    bool has_files = false;     // it holds a list of files
    std::vector<RecordedFile> files;  // as listed; entries that are no file are left out
};

// Reads run.json's text. What is wrong with it goes to `problems`.
RunRecord ReadRunRecord(const std::string& text, Problems* problems);

#endif
