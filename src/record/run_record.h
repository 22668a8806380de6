#ifndef LOGTRAWLER_RECORD_RUN_RECORD_H
#define LOGTRAWLER_RECORD_RUN_RECORD_H

// The record of this run, written into its output folder for the desk:
// index.html, run.json and MANIFEST.sha256 (docs/run-record.md). The tools
// tell it where the run stands; the failure lines it keeps come from the
// utility log itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/record_format.h"

// The command line after the program's name, for the record. Called by main.
void RecordCommandLine(int argc, char** argv);

// The run has made its output folder `folder`: from now on it leaves a
// record there. `log_file` is the utility log's name in the folder, or null
// when the log goes to standard output. Nothing is recorded before this,
// and a run that never calls it writes no record.
void BeginRunRecord(const char* tool, const char* folder, const char* log_file);
bool RunRecordBegun();

// The steps of the run, in order. A step is announced before any runs, so
// that one the run never reaches is recorded as skipped; a step started
// without being announced is added at the end.
void RecordPlannedStep(const char* name);
void RecordStepStarted(const char* name);
void RecordStepEnded();
// A failure the step reported elsewhere than in the log (on standard output).
void RecordStepFailure(const char* line);

// autolog: its period, its cycles (each starts with a fresh list of steps)
// and the rotations it mirrored (bare names).
void RecordPeriod(int seconds);
void RecordCycleStarted();
void RecordCycleEnded();
void RecordRotation(const char* from, const char* to);

// Notes how the run is ending before its record is written: a stop (with
// its signal) or a stick that went. The first note counts.
void NoteRunEnding(RunEnding ending, int signal = 0);

// Writes the record of a run that goes on ("running"). A failure for want of
// space goes to the I/O error policy, which ends the run; any other is one
// line in the log.
void WriteRunningRecord();

// Writes the record of the run's end, after its last log line: `ending`
// unless a note said otherwise (a stick full always counts), with the exit
// status the process ends with. With `quiet`, a failure is neither logged
// nor handed to the policy: the record is tried once after a full stick.
void WriteFinalRecord(RunEnding ending, int exit_status, bool quiet);

// Where the run stands, for the status line a terminal shows
// (tools/progress_line): what the record keeps, without its lines.
struct ProgressStep {
    std::string name;
    int64_t started = -1;  // ms since the epoch; -1: not (yet)
    int64_t ended = -1;
};
struct RunProgress {
    bool begun = false;
    std::string tool;
    std::string folder;
    int64_t started = 0;
    std::vector<ProgressStep> steps;  // the run's, or those of autolog's latest cycle
    int current = -1;                 // the step running now, or -1
    bool autolog = false;
    int period = 0;
    int cycle = 0;                    // autolog: the latest cycle begun, 0 before the first
    int64_t first_cycle_started = -1;
    int64_t cycle_started = -1;       // of the latest cycle
    int64_t cycle_ended = -1;
    int64_t last_cycle_ms = -1;       // how long the latest cycle that ended took
    std::vector<ProgressStep> previous_cycle_steps;
    bool ended = false;               // the record of the run's end is being written
    RunEnding ending = RunEnding::kRunning;
    int64_t ended_at = -1;
};

// Fills `view` with where the run stands. Without `wait`, false and `view`
// as it was while the record is busy (being written, which may take long),
// so that a reader that only shows it never waits for it.
bool ReadRunProgress(RunProgress* view, bool wait = false);

// For tests and benchmarks: back to a run that has not begun; a record that
// keeps everything but writes nothing while paused (a benchmark's cycle
// without its record); the digests the record keeps.
void ResetRunRecord();
void PauseRunRecord(bool paused);
size_t RecordedDigestsKept();
// The files whose status the last record asked for.
size_t RecordedFilesLooked();

#endif
