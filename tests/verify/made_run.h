#ifndef LOGTRAWLER_TESTS_VERIFY_MADE_RUN_H
#define LOGTRAWLER_TESTS_VERIFY_MADE_RUN_H

// Run folders built the way the tools leave them, and logtrawler-verify run
// over them in a unit sandbox.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/unit_runner.h"

namespace lt_test {

std::string Sha256Of(const std::string& data);

// A run folder as a tool leaves it: the files of the run, then run.json
// (written with nlohmann-json, every field of docs/run-record.md), then
// MANIFEST.sha256 of ManifestLine lines over every regular file but itself.
class MadeRun {
public:
    // Makes `dir` with the tool's log and a few collected files in it.
    MadeRun(const std::string& dir, const std::string& tool, const std::string& ending);

    const std::string& dir() const { return dir_; }
    // Writes a file of the run (and its folders).
    void Add(const std::string& path, const std::string& data);
    // The record as it will be written; a test may spoil it before Seal.
    nlohmann::json& record() { return record_; }
    // The record with the list of the run's files as Seal writes it.
    nlohmann::json FullRecord() const;
    // Writes run.json (FullRecord, or `record_text` when given) and then
    // the manifest.
    void Seal(const std::string& record_text = "");
    // The manifest's text as Seal wrote it.
    std::string ManifestText() const;

private:
    std::string dir_;
    std::map<std::string, std::string> files_;  // path to content, in byte order
    nlohmann::json record_;
};

// The tool's log file name in its folder; empty for paramlog.
std::string LogFileOf(const std::string& tool);

// Runs logtrawler-verify with `args` inside a sandbox over `unit`; paths in
// `args` are as the unit sees them ("/fs/usb0/...").
RunResult RunVerify(const UnitFolder& unit, const std::vector<std::string>& args);

// What the folder tree holds: every path with its type, size, mode and
// modification time, to show that a check changed nothing.
std::string TreeState(const std::string& dir);

}  // namespace lt_test

#endif
