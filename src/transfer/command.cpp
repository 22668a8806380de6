#include "transfer/command.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "frame/path_format.h"
#include "frame/stick_write.h"
#include "frame/util_log.h"
#include "platform/spawn.h"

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

constexpr int kMaxArgs = 16;

// A redirection whose descriptor is not open cannot be placed on the child:
// report it as the stream's failed duplication and leave the stream as it is.
int UsableOrReport(int fd, const char* message)
{
    if (fcntl(fd, F_GETFD) != -1)
        return fd;
    perror(message);
    return -1;
}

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

const CommandLine kDfCommand = {kDfArgs, "df.log", false, true,
                                "Command_Execute failed for df -h\n"};
const CommandLine kSloginfoFollowCommand = {kSloginfoFollowArgs, "sloginfo.log", false, false,
                                            "Command_Execute failed for sloginfo\n"};
const CommandLine kSloginfoSavedLogCommand = {kSloginfoSavedLogArgs, "sloginfo.log", false, true,
                                              "Command_Execute failed for sloginfo\n"};
const CommandLine kSloginfoTailCommand = {kSloginfoTailArgs, "sloginfo.log", false, true,
                                          "Command_Execute failed for sloginfo\n"};
const CommandLine kSloginfoCommand = {kSloginfoArgs, "sloginfo.log", false, true,
                                      "Command_Execute failed for sloginfo\n"};
const CommandLine kLsTamoCacheCommand = {kLsTamoCacheArgs, "ls_tamo_cache.txt", false, true,
                                         "Command_Execute failed for ls -al\n"};
const CommandLine kCheckSystemResourcesCommand = {
    kCheckSystemResourcesArgs, nullptr, false, false,
    "Command_Execute failed for CheckSystemResources\n"};
const CommandLine kAudioArbViewerCommand = {kAudioArbViewerArgs, "AudioArbViewer.log", true, true,
                                            "Command_Execute failed for audioarbitration_viewer\n"};
const CommandLine kShowMemCommand = {kShowMemArgs, "showMem.log", true, true,
                                     "Command_Execute failed for showmem\n"};
const CommandLine kPidinCommand = {kPidinArgs, "pidin.log", true, true,
                                   "Command_Execute failed for pidin\n"};
const CommandLine kMmcGetActCommand = {kMmcGetActArgs, "mmc_get_act.log", false, true,
                                       "Command_Execute failed for mmc_get_act\n"};
const CommandLine kUpdatePendingCommand = {kUpdatePendingArgs, nullptr, false, true,
                                           "Command_Execute failed for dd -h\n"};
const CommandLine kHashHd0t178Command = {kHashHd0t178Args, "hd0t178.hash", false, true,
                                         "Command_Execute failed for hashing /dev/hd0t178\n"};
const CommandLine kHashHd0t177Command = {kHashHd0t177Args, "hd0t177.hash", false, true,
                                         "Command_Execute failed for hashing /dev/hd0t177\n"};
const CommandLine kHashImageCommand = {kHashImageArgs, nullptr, false, true, nullptr};

int Command_ExecuteWithError(const char* program, char* const* args, int input_fd,
                             int output_fd, int error_fd, bool wait_for_exit)
{
    if (program == nullptr || args == nullptr)
        return 0;
    SpawnStreams streams;
    if (input_fd != 0)
        streams.in = UsableOrReport(input_fd, "dup2()-STDIN_FILENO Error:");
    // The child shares the utility's standard output when it is not
    // redirected: what the utility printed before comes first.
    fflush(stdout);
    if (output_fd != 1)
        streams.out = UsableOrReport(output_fd, "dup2()-STDOUT_FILENO Error:");
    if (error_fd != 2)
        streams.err = UsableOrReport(error_fd, "dup2()-STDERR_FILENO Error:");

    int result = spawnvp(wait_for_exit ? P_WAIT : P_NOWAIT, program, args, streams);
    const int spawn_errno = errno;
    CloseRedirections(input_fd, output_fd, error_fd);
    if (result == -1) {
        errno = spawn_errno;
        perror("Command_Execute() Error:");
        return 0;
    }
    if (!wait_for_exit)
        pid.push_back(result);
    return 1;
}

int Command_Execute(const char* program, char* const* args, int input_fd, int output_fd,
                    bool wait_for_exit)
{
    return Command_ExecuteWithError(program, args, input_fd, output_fd, 2, wait_for_exit);
}

int OpenCommandOutput(const char* path, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, 0644);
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
    int started = Command_Execute(argv[0], argv, 0, output_fd, command.wait);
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
    return RunCommandStep(command, fd, word);
}
