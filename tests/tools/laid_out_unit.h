#ifndef LOGTRAWLER_TESTS_TOOLS_LAID_OUT_UNIT_H
#define LOGTRAWLER_TESTS_TOOLS_LAID_OUT_UNIT_H

// Host side of the tools' end-to-end tests: a unit folder laid out by the
// simulator, whose spool this process reaches as the unit's services do.

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notification.h"
#include "support/unit_env.h"
#include "support/unit_runner.h"
#include "unit_layout.h"

namespace lt_test {

class LaidOutUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QXMC_DIR", unit_.Path("/tmp/qxmc").c_str(), 1);
        unitsim::LayoutOptions options;
        options.stubs = unitsim::DefaultStubsFolder();
        options.usb1 = SecondStick();
        ASSERT_EQ(unitsim::LayOutUnit(unit_.dir(), options), 0);
        // The notification service is up, as on the unit: the VIN thread
        // subscribes without a line of its own.
        ASSERT_EQ(NPCreateServiceRegistry(), 0);
    }
    void TearDown() override { unsetenv("QXMC_DIR"); }

    virtual bool SecondStick() const { return false; }

    // Inside the sandbox the spool is the unit's /tmp/qxmc, whatever this
    // process calls it.
    static RunOptions InUnit()
    {
        RunOptions options;
        options.env = {{"QXMC_DIR", "/tmp/qxmc"}};
        return options;
    }

    std::vector<std::string> Tool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), LogtrawlerPath());
        return args;
    }
    std::vector<std::string> Sim(std::vector<std::string> args) const
    {
        args.insert(args.begin(), UnitsimPath());
        return args;
    }
    // The one output folder of `tool` under the host path `stick`: its
    // name, "<tool>_" and 14 digits, or "" when there is not exactly one.
    static std::string OutputFolder(const std::string& stick, const std::string& tool)
    {
        std::vector<std::string> found;
        for (const std::string& name : ListDir(stick)) {
            const std::string digits = name.substr(std::min(name.size(), tool.size() + 1));
            if (name.compare(0, tool.size() + 1, tool + "_") == 0 && digits.size() == 14 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
                found.push_back(name);
        }
        return found.size() == 1 ? found[0] : "";
    }
    // Waits for the one output folder of `tool` on the first stick; its
    // name, or "" when none came.
    std::string RunFolder(const std::string& tool) const
    {
        std::string name;
        WaitFor([&] {
            name = OutputFolder(unit_.Path("/fs/usb0"), tool);
            return !name.empty();
        });
        return name;
    }
    // The process id that a background stub of tests/stubs recorded with its
    // SIGTERM, "" until it has.
    std::string Signalled(const std::string& stub) const
    {
        for (const std::string& line : Lines(ReadFile(unit_.Path("/tmp/stub-signals.log")))) {
            const std::string head = stub + " ";
            const std::string tail = " SIGTERM\n";
            if (line.compare(0, head.size(), head) == 0 && EndsWith(line, tail))
                return line.substr(head.size(), line.size() - head.size() - tail.size());
        }
        return "";
    }
    // Ends a process the test started, the simulator's services above all,
    // as its user would, with SIGTERM; how it ended.
    static RunResult Stop(UnitProcess& process)
    {
        const pid_t pid = process.CommandPid();
        EXPECT_GT(pid, 0);
        if (pid > 0)
            kill(pid, SIGTERM);
        return process.Wait(60);
    }
    // Waits until `done` says so, looking every 10 ms. The bound only keeps
    // a broken run from hanging the suite.
    static bool WaitFor(const std::function<bool()>& done, int bound_ms = 60000)
    {
        for (int waited = 0; waited <= bound_ms; waited += 10) {
            if (done())
                return true;
            const struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    UnitFolder unit_;
};

}  // namespace lt_test

#endif
