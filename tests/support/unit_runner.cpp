/*
 * Starts the programs under test inside the unit sandbox over a throwaway unit folder and collects
 * what they did. UnitFolder makes a temporary folder with the unit's fs/usb0, tmp, dev and bin
 * layout and removes it again when it goes. SandboxCommand turns RunOptions into the sandbox
 * script's command line, and UnitProcess spawns that line in a process group of its own, its
 * output sent to files inside the unit folder. Wait polls for the end and reads those files, and
 * the destructor kills the group. The UnitFolder must outlive every UnitProcess over it, since the
 * output and pid files live under its folder.
 */
#include "support/unit_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/unit_env.h"

// Passed to posix_spawn so that the sandbox script inherits the test's own environment.
extern char** environ;

namespace lt_test {

std::string LogtrawlerPath() { return std::string(LT_UNIT_BUILD_DIR) + "/logtrawler"; }
std::string UnitsimPath() { return std::string(LT_UNIT_BUILD_DIR) + "/tools/unitsim/unitsim"; }
std::string SandboxScript() { return LT_SANDBOX_SCRIPT; }

namespace {

void SleepMs(int ms)
{
    // Splits milliseconds into seconds and nanoseconds: 1250 gives {1, 250000000}.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

std::string TempRoot()
{
    // An empty TMPDIR counts as unset.
    const char* t = getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

}  // namespace

UnitFolder::UnitFolder()
{
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy; without
    // a folder no test can run, hence abort.
    std::string tmpl = TempRoot() + "/lt-e2e.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        abort();
    dir_ = buf.data();
    // mkdtemp creates the folder with mode 0700; this lets others read and enter it too.
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"/fs/usb0", "/tmp", "/dev", "/bin"})
        MakeDirs(dir_ + sub);
}

UnitFolder::~UnitFolder()
{
    RemoveTree(dir_);
}

std::string UnitFolder::Path(const std::string& unit_path) const
{
    return dir_ + unit_path;
}

std::vector<std::string> SandboxCommand(const UnitFolder& unit, const std::vector<std::string>& argv,
                                        const RunOptions& options, const std::string& pidfile)
{
    // The sandbox's options come first, then "--", so that the command's own words are never taken
    // as sandbox options.
    std::vector<std::string> args = {SandboxScript(), "--unit", unit.dir(), "--pidfile", pidfile,
                                     "--bind", LT_BUILD_DIR};
    if (!options.stick_size.empty())
        args.insert(args.end(), {"--stick-size", options.stick_size});
    if (!options.stick_fat.empty())
        args.insert(args.end(), {"--stick-fat", options.stick_fat});
    if (!options.stick_out.empty())
        args.insert(args.end(), {"--stick-out", options.stick_out});
    // Each pair becomes its own "--setenv name value", in the vector's order.
    for (const auto& kv : options.env)
        args.insert(args.end(), {"--setenv", kv.first, kv.second});
    args.push_back("--");
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

UnitProcess::UnitProcess(const UnitFolder& unit, const std::vector<std::string>& argv,
                         const RunOptions& options)
{
    // Numbers the runs of this test binary, so that several processes over the same unit never
    // share output or pid files.
    static int counter = 0;
    const std::string base = unit.dir() + "/.run" + std::to_string(++counter);
    out_path_ = base + ".out";
    err_path_ = base + ".err";
    pidfile_ = base + ".pid";

    std::vector<std::string> args = SandboxCommand(unit, argv, options, pidfile_);
    std::vector<char*> cargs;
    // The pointers stay valid only while args is left unchanged until the spawn.
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is /dev/null, so a command that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new group whose id equals pid_, so kill(-pid_) reaches the
    // sandbox and everything started under it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // pid_ is set to -1 on failure, so Wait returns status -1 and neither the destructor nor
    // KillGroup signals anything.
    if (posix_spawn(&pid_, cargs[0], &fa, &attr, cargs.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
}

UnitProcess::~UnitProcess()
{
    if (pid_ > 0) {
        // The group is killed even after Wait, since members may outlive the reaped leader; the
        // leader is then reaped only if Wait has not done so already.
        KillGroup(SIGKILL);
        if (!reaped_)
            waitpid(pid_, nullptr, 0);
    }
}

pid_t UnitProcess::CommandPid(int timeout_ms)
{
    // Polls every 10 ms; an empty file means the sandbox has not written the id yet. The default
    // 10000 ms allows 1001 reads.
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        std::string text = ReadFile(pidfile_);
        if (!text.empty())
            return static_cast<pid_t>(atoi(text.c_str()));
        SleepMs(10);
    }
    return 0;
}

RunResult UnitProcess::Wait(int timeout_seconds)
{
    RunResult r;
    if (pid_ <= 0)
        return r;
    int status = 0;
    // Time is counted in 10 ms sleeps rather than by a clock, so the real wait runs somewhat
    // longer than timeout_seconds.
    for (int waited = 0;; waited += 10) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (waited >= timeout_seconds * 1000) {
            r.timed_out = true;
            // After the kill, the blocking waitpid fills status, which then reports the signal:
            // SIGKILL gives 128 + 9 = 137.
            KillGroup(SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        SleepMs(10);
    }
    // Tells the destructor not to wait for the leader a second time.
    reaped_ = true;
    // An exit with 1 gives 1; an end by SIGTERM (15) gives 143.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(out_path_);
    r.err = ReadFile(err_path_);
    return r;
}

bool UnitProcess::GroupAlive() const
{
    // Signal 0 only probes; the negative id targets the group, which exists while any member is
    // alive.
    return pid_ > 0 && kill(-pid_, 0) == 0;
}

void UnitProcess::KillGroup(int sig)
{
    if (pid_ > 0)
        kill(-pid_, sig);
}

std::string FatStickUnavailable()
{
    // The path is quoted for the shell; the script prints its reason, or nothing when a FAT stick
    // can be mounted.
    std::string why = CommandOutput("'" + SandboxScript() + "' --fat-check");
    // Trailing newlines are stripped, so empty output yields "".
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return why;
}

RunResult RunInUnit(const UnitFolder& unit, const std::vector<std::string>& argv,
                    const RunOptions& options)
{
    // The process object goes on return, killing whatever remains of its group.
    UnitProcess p(unit, argv, options);
    return p.Wait(options.timeout_seconds);
}

}  // namespace lt_test
