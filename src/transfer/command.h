#ifndef LOGTRAWLER_TRANSFER_COMMAND_H
#define LOGTRAWLER_TRANSFER_COMMAND_H

#include <cstddef>
#include <vector>

#include "frame/path_format.h"
#include "platform/monotonic_clock.h"

// Process ids of the commands started in the background, in start order, for
// the whole run; the AutoLog tool ends them when its run ends.
extern std::vector<int> pid;

// Runs `program` with `args` (null-terminated, program name first) as a child
// whose standard input is `input_fd` (0: the utility's own) and whose standard
// output is `output_fd` (1: the utility's own). A redirected descriptor
// belongs to the call and is closed in it; the child keeps its copy. Waits for
// the child when `wait_for_exit`, otherwise appends its id to `pid`. Returns 1
// when the command was started, 0 when it was not (missing program or args, a
// failed start). The utility's own descriptors are never redirected, so
// nothing another thread prints lands in the command's file.
int Command_Execute(const char* program, char* const* args, int input_fd, int output_fd,
                    bool wait_for_exit);

// Command_Execute that also places the child's standard error on `error_fd`
// (2: the utility's own), which passes to the call like `output_fd`.
int Command_ExecuteWithError(const char* program, char* const* args, int input_fd,
                             int output_fd, int error_fd, bool wait_for_exit);

// The whole runner, of which the two above are the forms without a time
// limit. Every child leads a process group of its own. A command waited
// for that is still running after `limit_seconds` (0: no limit), or when a
// stop is asked for, is ended with its group: SIGTERM, SIGKILL after a grace
// of 5 seconds, reaped either way; at the limit the log says "Command %s
// stopped after %d s". What it wrote stays in its file, and the result is
// still 1: the command was started.
int Command_ExecuteLimited(const char* program, char* const* args, int input_fd, int output_fd,
                           int error_fd, bool wait_for_exit, int limit_seconds);

// How long a command that does not end on SIGTERM is given before SIGKILL.
constexpr int kCommandGraceMs = 5000;

// Ends the command `id` and whatever it started (its process group), as a
// command at its limit is ended. True when it ended on the SIGTERM.
bool EndCommandGroup(int id);

// Waits until `deadline_ms` (MonotonicClockMs) for the command `id`, already
// sent SIGTERM, and what it started (its process group) to end; then sends
// the group SIGKILL. Reaps the command either way, so that no command of the
// run is left running or unreaped. True when the command ended by itself.
bool ReapCommandGroup(int id, long long deadline_ms);

// One line of the catalogue of commands the utility runs: the argument list
// (program name first), the file in the output folder that receives the
// command's standard output (null: not redirected), whether that file is
// appended to, whether the run waits for the command, and the utility log
// line written when the command could not be started (null: none).
struct CommandLine {
    const char* const* args;
    const char* output_file;
    bool append;
    bool wait;
    const char* failure_line;
    // The time the command may take (docs/command-limits.md): so many
    // seconds, and for a command that reads a file or device named by its
    // last argument, one more second for every kLimitMiBPerSecond MiB of
    // it. 0 for the commands left running in the background.
    int limit_seconds = 0;
    bool limit_grows_with_input = false;
    // Its standard error goes into its file too.
    bool errors_to_output = false;
};

// The reading rate a command's limit allows for its input: far below the
// slowest flash the unit may have, so that a healthy unit never meets it.
constexpr int kLimitMiBPerSecond = 2;

// The limit of `command` in seconds, with `word` standing for kRunTimeWord.
int CommandLimitSeconds(const CommandLine& command, const char* word);

// Stands in a catalogue argument list for the word the caller supplies at
// run time (a folder, a path, an "of=" operand).
extern const char kRunTimeWord[];

extern const CommandLine kDfCommand;                   // df -h > df.log
extern const CommandLine kSloginfoFollowCommand;       // sloginfo -tw, background
extern const CommandLine kSloginfoSavedLogCommand;     // sloginfo -t /tmp/slog.log
extern const CommandLine kSloginfoTailCommand;         // sloginfo -t
extern const CommandLine kSloginfoCommand;             // sloginfo
extern const CommandLine kLsTamoCacheCommand;          // ls -al /fs/images/tamo_cache
extern const CommandLine kCheckSystemResourcesCommand; // word: the output folder
extern const CommandLine kAudioArbViewerCommand;       // appended snapshot
extern const CommandLine kShowMemCommand;              // appended snapshot
extern const CommandLine kPidinCommand;                // appended snapshot
extern const CommandLine kMmcGetActCommand;
extern const CommandLine kUpdatePendingCommand;        // dd; word: "of=<folder>/UPDATE_PENDING"
extern const CommandLine kHashHd0t178Command;
extern const CommandLine kHashHd0t177Command;
extern const CommandLine kHashImageCommand;            // word: the image's path; the
                                                       // caller names the output file
extern const CommandLine kGzipTestCommand;             // gzip -tv; word: the archive; the
                                                       // caller names the output file

// Opens `path` for a command's output: write-only, mode 0644, created, and
// appended to or truncated. Returns the descriptor, or -1 when the open
// failed; a failure for want of space goes to the I/O error policy.
int OpenCommandOutput(const char* path, bool append);

// Runs `command` with input_fd 0 and `output_fd` (which passes to the call;
// 1 leaves the output the utility's own), `word` standing for kRunTimeWord;
// logs the command's failure line when it could not be started. Returns
// Command_Execute's result.
int RunCommandStep(const CommandLine& command, int output_fd, const char* word = nullptr);

// A command step into its file: opens "<folder>/<output file>" (formatted
// into `path_size` bytes, cut there) as the command line says and runs the
// command into it. When the file cannot be opened the command is skipped
// (-1); otherwise Command_Execute's result.
int RunCommandIntoFile(const char* folder, const CommandLine& command,
                       const char* word = nullptr, size_t path_size = kPathTextSize);

#endif
