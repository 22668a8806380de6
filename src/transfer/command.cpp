#include "transfer/command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/monotonic_clock.h"
#include "platform/process_group.h"
#include "platform/spawn.h"
#include "platform/stop_signal.h"

std::vector<int> pid;

const char kRunTimeWord[] = "<run-time word>";

namespace {

const char* const kDfArgs[] = {"df", "-h", nullptr};
const char* const kSloginfoFollowArgs[] = {"sloginfo", "-tw", nullptr};
const char* const kSloginfoSavedLogArgs[] = {"sloginfo", "-t", "/tmp/slog.log", nullptr};
const char* const kSloginfoTailArgs[] = {"sloginfo", "-t", nullptr};
const char* const kSloginfoArgs[] = {"sloginfo", nullptr};
const char* const kLsTamoCacheArgs[] = {"ls", "-al", "/fs/images/tamo_cache", nullptr};
const char* const kCheckSystemResourcesArgs[] = {
    "/tmp/CheckSystemResources", "-r", "1610612736", "-p", kRunTimeWord, "-l",
    "sys_info_mem.log", "-s", "20971520", "-d", "10", nullptr};
const char* const kAudioArbViewerArgs[] = {"/tmp/audioarbitration_viewer", nullptr};
const char* const kShowMemArgs[] = {"showmem", "-S", nullptr};
const char* const kPidinArgs[] = {"pidin", "-f", "abNpJBh", nullptr};
const char* const kMmcGetActArgs[] = {"mmc_get_act", nullptr};
const char* const kUpdatePendingArgs[] = {"dd", "if=/dev/hd0", "skip=384", "bs=4", "count=2",
                                          kRunTimeWord, nullptr};
const char* const kHashHd0t178Args[] = {"openssl", "dgst", "-sha256", "/dev/hd0t178", nullptr};
const char* const kHashHd0t177Args[] = {"openssl", "dgst", "-sha256", "/dev/hd0t177", nullptr};
const char* const kHashImageArgs[] = {"openssl", "dgst", "-sha256", kRunTimeWord, nullptr};
const char* const kGzipTestArgs[] = {"gzip", "-tv", kRunTimeWord, nullptr};

constexpr int kMaxArgs = 16;

// A redirection whose descriptor is not open cannot be placed on the child:
// report it as the stream's failed duplication and leave the stream as it is.
int UsableOrReport(int fd, const char* message)
{
    if (fcntl(fd, F_GETFD) != -1)
        return fd;
    ReportSystemError(message);
    return -1;
}

// Waits for a command that was started to be waited for: until it ends, a
// stop is asked for, or its limit is reached; in the last two cases it is
// ended with what it started.
void WaitForCommand(int child, const char* name, int limit_seconds)
{
    const long long deadline = MonotonicClockMs() + static_cast<long long>(limit_seconds) * 1000;
    for (;;) {
        int wait_ms = -1;
        if (limit_seconds > 0) {
            const long long left = deadline - MonotonicClockMs();
            if (left <= 0) {
                if (WaitForChild(child, 0, false, nullptr) != 0)
                    return;  // it ended just in time
                UtilLog("Command %s stopped after %d s\n", name, limit_seconds);
                break;
            }
            wait_ms = static_cast<int>(left);
        }
        if (WaitForChild(child, wait_ms, true, nullptr) != 0)
            return;
        if (StopRequested())
            break;
    }
    EndCommandGroup(child);
}

// The bytes of the file or device at `path`, 0 when it cannot be read: a
// device's status holds no size on every system, but its end is where a
// seek to the end lands.
uint64_t InputBytes(const char* path)
{
    const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0)
        return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// The file or device a command reads whole, named by its last argument;
// null for a command whose limit does not grow with what it reads.
const char* CommandInput(const CommandLine& command, const char* word)
{
    if (!command.limit_grows_with_input)
        return nullptr;
    const char* input = nullptr;
    for (int i = 0; command.args[i] != nullptr; ++i)
        input = command.args[i] == kRunTimeWord ? word : command.args[i];
    return input;
}

int LimitForInput(const CommandLine& command, uint64_t bytes)
{
    return command.limit_seconds + static_cast<int>((bytes >> 20) / kLimitMiBPerSecond);
}

// A command waited for that may write on the utility's own standard error
// (or output), where a status line may be: the line is taken off before it
// starts (dd reports its counts there as it ends, most commands a failure
// as they start).
class CommandOnTerminal {
public:
    CommandOnTerminal(const CommandLine& command, int output_fd, int error_fd)
    {
        const int shared = error_fd == 2 ? 2 : output_fd == 1 ? 1 : -1;
        if (command.wait && shared >= 0)
            scope_.emplace(shared, TerminalUse::kCommand);
    }

private:
    std::optional<TerminalOutput> scope_;
};

void CloseRedirections(int input_fd, int output_fd, int error_fd)
{
    if (input_fd != 0)
        close(input_fd);
    if (output_fd != 1 && output_fd != input_fd)
        close(output_fd);
    if (error_fd != 2 && error_fd != input_fd && error_fd != output_fd)
        close(error_fd);
}

}  // namespace

// The catalogue with each command's time limit: docs/command-limits.md says
// why each is what it is.
const CommandLine kDfCommand = {kDfArgs, "df.log", false, true,
                                "Command_Execute failed for df -h\n", 30};
const CommandLine kSloginfoFollowCommand = {kSloginfoFollowArgs, "sloginfo.log", false, false,
                                            "Command_Execute failed for sloginfo\n"};
const CommandLine kSloginfoSavedLogCommand = {kSloginfoSavedLogArgs, "sloginfo.log", false, true,
                                              "Command_Execute failed for sloginfo\n", 60};
const CommandLine kSloginfoTailCommand = {kSloginfoTailArgs, "sloginfo.log", false, true,
                                          "Command_Execute failed for sloginfo\n", 60};
const CommandLine kSloginfoCommand = {kSloginfoArgs, "sloginfo.log", false, true,
                                      "Command_Execute failed for sloginfo\n", 60};
const CommandLine kLsTamoCacheCommand = {kLsTamoCacheArgs, "ls_tamo_cache.txt", false, true,
                                         "Command_Execute failed for ls -al\n", 30};
const CommandLine kCheckSystemResourcesCommand = {
    kCheckSystemResourcesArgs, nullptr, false, false,
    "Command_Execute failed for CheckSystemResources\n"};
const CommandLine kAudioArbViewerCommand = {kAudioArbViewerArgs, "AudioArbViewer.log", true, true,
                                            "Command_Execute failed for audioarbitration_viewer\n",
                                            60};
const CommandLine kShowMemCommand = {kShowMemArgs, "showMem.log", true, true,
                                     "Command_Execute failed for showmem\n", 60};
const CommandLine kPidinCommand = {kPidinArgs, "pidin.log", true, true,
                                   "Command_Execute failed for pidin\n", 60};
const CommandLine kMmcGetActCommand = {kMmcGetActArgs, "mmc_get_act.log", false, true,
                                       "Command_Execute failed for mmc_get_act\n", 30};
const CommandLine kUpdatePendingCommand = {kUpdatePendingArgs, nullptr, false, true,
                                           "Command_Execute failed for dd -h\n", 30};
const CommandLine kHashHd0t178Command = {kHashHd0t178Args, "hd0t178.hash", false, true,
                                         "Command_Execute failed for hashing /dev/hd0t178\n", 60,
                                         true};
const CommandLine kHashHd0t177Command = {kHashHd0t177Args, "hd0t177.hash", false, true,
                                         "Command_Execute failed for hashing /dev/hd0t177\n", 60,
                                         true};
const CommandLine kHashImageCommand = {kHashImageArgs, nullptr, false, true, nullptr, 60, true};
const CommandLine kGzipTestCommand = {kGzipTestArgs, nullptr, true, true, nullptr, 60, true, true};

int Command_ExecuteLimited(const char* program, char* const* args, int input_fd, int output_fd,
                           int error_fd, bool wait_for_exit, int limit_seconds)
{
    if (program == nullptr || args == nullptr)
        return 0;
    SpawnStreams streams;
    streams.own_group = true;
    if (input_fd != 0)
        streams.in = UsableOrReport(input_fd, "dup2()-STDIN_FILENO Error:");
    // The child shares the utility's standard output when it is not
    // redirected: what the utility printed before comes first.
    fflush(stdout);
    if (output_fd != 1)
        streams.out = UsableOrReport(output_fd, "dup2()-STDOUT_FILENO Error:");
    if (error_fd != 2)
        streams.err = UsableOrReport(error_fd, "dup2()-STDERR_FILENO Error:");

    const int child = spawnvp(P_NOWAIT, program, args, streams);
    const int spawn_errno = errno;
    CloseRedirections(input_fd, output_fd, error_fd);
    if (child == -1) {
        errno = spawn_errno;
        ReportSystemError("Command_Execute() Error:");
        return 0;
    }
    if (wait_for_exit)
        WaitForCommand(child, args[0], limit_seconds);
    else
        pid.push_back(child);
    return 1;
}

int Command_ExecuteWithError(const char* program, char* const* args, int input_fd,
                             int output_fd, int error_fd, bool wait_for_exit)
{
    return Command_ExecuteLimited(program, args, input_fd, output_fd, error_fd, wait_for_exit, 0);
}

int Command_Execute(const char* program, char* const* args, int input_fd, int output_fd,
                    bool wait_for_exit)
{
    return Command_ExecuteWithError(program, args, input_fd, output_fd, 2, wait_for_exit);
}

bool EndCommandGroup(int id)
{
    kill(-id, SIGTERM);
    return ReapCommandGroup(id, MonotonicClockMs() + kCommandGraceMs);
}

namespace {

// What else the command started shares its group and had the same signal:
// it is given until the deadline to end, then killed, so that nothing the
// command started outlives it. One that ended and waits for init to collect
// it has ended.
void EndRestOfGroup(int id, long long deadline_ms)
{
    bool running;
    while ((running = GroupHasRunningProcess(id)) && MonotonicClockMs() < deadline_ms)
        usleep(5000);
    if (running)
        kill(-id, SIGKILL);
}

}  // namespace

bool ReapCommandGroup(int id, long long deadline_ms)
{
    const long long left = deadline_ms - MonotonicClockMs();
    if (WaitForChild(id, left > 0 ? static_cast<int>(left) : 0, false, nullptr) != 0) {
        // Ended, or no child of ours to wait for.
        EndRestOfGroup(id, deadline_ms);
        return true;
    }
    kill(-id, SIGKILL);
    WaitForChild(id, -1, false, nullptr);
    return false;
}

int CommandLimitSeconds(const CommandLine& command, const char* word)
{
    const char* input = CommandInput(command, word);
    return input == nullptr ? command.limit_seconds : LimitForInput(command, InputBytes(input));
}

int OpenCommandOutput(const char* path, bool append)
{
    int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    int fd = OpenStickFile(path, flags, 0644);
    if (fd < 0)
        EndRunIfStickFull(errno);
    return fd;
}

int RunCommandStep(const CommandLine& command, int output_fd, const char* word)
{
    // The argument list is handed over as the writable array the call takes;
    // the catalogue itself stays constant.
    char* argv[kMaxArgs + 1] = {};
    for (int i = 0; i < kMaxArgs && command.args[i] != nullptr; ++i) {
        const char* arg = command.args[i];
        if (arg == kRunTimeWord)
            arg = word != nullptr ? word : "";
        argv[i] = const_cast<char*>(arg);
    }
    const int error_fd = command.errors_to_output ? output_fd : 2;
    const char* input = CommandInput(command, word);
    const uint64_t input_bytes = InputBytes(input);
    const int limit =
        input != nullptr ? LimitForInput(command, input_bytes) : command.limit_seconds;
    int started;
    {
        CommandOnTerminal terminal(command, output_fd, error_fd);
        ActivityScope activity(ActivityKind::kCommand, argv[0], static_cast<int64_t>(limit) * 1000,
                               input_bytes > 0 ? static_cast<int64_t>(input_bytes) : -1, input);
        started =
            Command_ExecuteLimited(argv[0], argv, 0, output_fd, error_fd, command.wait, limit);
    }
    if (started == 0 && command.failure_line != nullptr)
        UtilLog("%s", command.failure_line);
    return started;
}

int RunCommandIntoFile(const char* folder, const CommandLine& command, const char* word,
                       size_t path_size)
{
    if (command.output_file == nullptr)
        return RunCommandStep(command, 1, word);
    char path[256] = {};
    FormatPath(path, path_size, "%s/%s", folder, command.output_file);
    int fd = OpenCommandOutput(path, command.append);
    if (fd < 0)
        return -1;
    // A command left running in the background only ever adds to its file.
    if (!command.wait)
        NoteAppendOnlyFile(path);
    return RunCommandStep(command, fd, word);
}
