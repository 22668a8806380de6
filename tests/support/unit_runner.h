#ifndef LOGTRAWLER_TESTS_UNIT_RUNNER_H
#define LOGTRAWLER_TESTS_UNIT_RUNNER_H

// Host side of the end-to-end tests: unit folders under a temporary folder,
// and the utility or the simulator started in a unit sandbox over them.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lt_test {

// Paths of the programs under test, as the unit sandbox shows them.
std::string LogtrawlerPath();
std::string UnitsimPath();
std::string SandboxScript();

// A unit folder (fs/, tmp/, dev/, bin/) that lives for the test.
class UnitFolder {
public:
    UnitFolder();
    ~UnitFolder();
    UnitFolder(const UnitFolder&) = delete;
    UnitFolder& operator=(const UnitFolder&) = delete;

    const std::string& dir() const { return dir_; }
    // The host path of a path as the unit sees it: Path("/fs/usb0") is
    // dir()/fs/usb0, Path("/dev/hd0") is dir()/dev/hd0.
    std::string Path(const std::string& unit_path) const;

private:
    std::string dir_;
};

struct RunOptions {
    std::string stick_size;  // bytes of a size-limited /fs/usb0, or empty
    std::string stick_fat;   // bytes of a FAT32 /fs/usb0 (unit-sandbox --stick-fat), or empty
    std::string stick_out;   // where the size-limited or FAT stick is copied afterwards
    std::vector<std::pair<std::string, std::string>> env;
    int timeout_seconds = 120;
};

struct RunResult {
    int status = -1;          // exit status, or 128 + signal
    bool timed_out = false;   // killed after the time-out
    std::string out, err;
};

// The command line that runs `argv` in the unit sandbox over `unit` as
// `options` say, the command's process id written to `pidfile`.
std::vector<std::string> SandboxCommand(const UnitFolder& unit, const std::vector<std::string>& argv,
                                        const RunOptions& options, const std::string& pidfile);

// A sandboxed process in a process group of its own; the whole group is
// killed when the object goes.
class UnitProcess {
public:
    UnitProcess(const UnitFolder& unit, const std::vector<std::string>& argv,
                const RunOptions& options = {});
    ~UnitProcess();
    UnitProcess(const UnitProcess&) = delete;
    UnitProcess& operator=(const UnitProcess&) = delete;

    // The id of the command itself (not of the sandbox in front of it), once
    // it has started; 0 when it did not start within the time.
    pid_t CommandPid(int timeout_ms = 10000);
    // Waits for the end; on time-out kills the group and says so.
    RunResult Wait(int timeout_seconds);
    // True while any process of the group is alive.
    bool GroupAlive() const;
    void KillGroup(int sig);

private:
    pid_t pid_ = -1;
    std::string out_path_, err_path_, pidfile_;
    bool reaped_ = false;
};

// Why the unit sandbox cannot mount a FAT stick here (unit-sandbox
// --fat-check), or "" when it can.
std::string FatStickUnavailable();

// Runs a command in the unit sandbox to its end.
RunResult RunInUnit(const UnitFolder& unit, const std::vector<std::string>& argv,
                    const RunOptions& options = {});

}  // namespace lt_test

#endif
