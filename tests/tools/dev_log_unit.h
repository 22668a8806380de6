#ifndef LOGTRAWLER_TESTS_TOOLS_DEV_LOG_UNIT_H
#define LOGTRAWLER_TESTS_TOOLS_DEV_LOG_UNIT_H

// Host side of the one-shot development-log tools' end-to-end tests: the
// laid-out unit with its services played by `unitsim serve`, and the utility
// run over it in the unit sandbox.

#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "laid_out_unit.h"

namespace lt_test {

class DevLogUnitTest : public LaidOutUnitTest {
protected:
    void SetUp() override
    {
        LaidOutUnitTest::SetUp();
        sim_.reset(new UnitProcess(unit_, Sim({"serve"}), InUnit()));
    }

    void TearDown() override
    {
        const pid_t pid = sim_->CommandPid();
        if (pid > 0)
            kill(pid, SIGTERM);
        sim_->Wait(60);
        LaidOutUnitTest::TearDown();
    }

    // The copy configuration: `entries` for both tools' sections.
    void Configure(const std::string& entries) const
    {
        WriteFile(unit_.Path("/tmp/util_config.xml"),
                  "<config><fastdevlog>" + entries + "</fastdevlog><fulldevlog>" + entries +
                      "</fulldevlog></config>\n");
    }

    // Has the unit rotate its PAS debug logs while the configured copy runs,
    // once the stick holds its copies of them: copying a compressed core
    // dump tests it with gzip, and the gzip found first on the path rotates
    // before it tests. The unit's own dumps go, so that no test comes before.
    void RotateDuringConfiguredCopy() const
    {
        RemoveTree(unit_.Path("/fs/rwdata/dumps"));
        MakeDirs(unit_.Path("/fs/tmpfs/dumps"));
        WriteFile(unit_.Path("/fs/tmpfs/dumps/app.core.gz"), "not really compressed\n");
        WriteFile(unit_.Path("/bin/gzip"), "#!/bin/sh\n" + UnitsimPath() +
                                               " rotate >/dev/null 2>&1\nexec /usr/bin/gzip \"$@\"\n");
        chmod(unit_.Path("/bin/gzip").c_str(), 0755);
        Configure("<copyfolder>/fs/rwdata</copyfolder><copyfolder>/fs/tmpfs/dumps</copyfolder>");
    }

    RunResult Run(const std::vector<std::string>& args, RunOptions options = InUnit()) const
    {
        return RunInUnit(unit_, Tool(args), options);
    }

    // The host path of the one output folder of `tool` on the first stick;
    // empty when there is not exactly one.
    std::string Folder(const std::string& tool) const
    {
        const std::string name = OutputFolder(unit_.Path("/fs/usb0"), tool);
        return name.empty() ? name : unit_.Path("/fs/usb0/" + name);
    }

    // The text with every time stamp as "<stamp>" and the output folder's
    // name as "<folder>".
    static std::string Normalized(const std::string& text, const std::string& tool)
    {
        const std::string folders =
            std::regex_replace(text, std::regex(tool + "_[0-9]{14}"), "<folder>");
        return std::regex_replace(folders, std::regex("\\b[0-9]{14}\\b"), "<stamp>");
    }

    // The tool's own lines in a normalized log: its frame and the opening
    // and closing lines of its steps.
    static std::string StepLines(const std::string& normalized, const std::string& entry)
    {
        std::string steps;
        const std::regex step("^ ?(Capturing|Copying) [^/].* <stamp> [+-]\n$");
        for (const std::string& line : Lines(normalized)) {
            if (std::regex_match(line, step) || line.find(entry + "() ") != std::string::npos)
                steps += line;
        }
        return steps;
    }

    // The part of `text` from the first line that begins with `from` up to
    // and including the first line after it that begins with `to`.
    static std::string Between(const std::string& text, const std::string& from,
                               const std::string& to)
    {
        const size_t start = text.find("\n" + from);
        if (start == std::string::npos)
            return std::string();
        const size_t last = text.find("\n" + to, start + 1);
        if (last == std::string::npos)
            return std::string();
        return text.substr(start + 1, text.find('\n', last + 1) - start);
    }

    // After a rotation during the run: the stick's copies in the output
    // folder `folder` (a host path) are the unit's PAS debug logs after the
    // rotation, under the same names.
    void ExpectStickMatchesRotatedUnit(const std::string& folder) const
    {
        const std::vector<std::string> names = {"pas_debug.log", "pas_debug.log.0",
                                                "pas_debug.log.1", "pas_debug.log.2",
                                                "pas_debug.log.3"};
        std::vector<std::string> unit_logs = ListDir(unit_.Path("/fs/rwdata/keldlogs"));
        unit_logs.erase(unit_logs.begin());  // the "archive" folder
        EXPECT_EQ(unit_logs, names);
        std::vector<std::string> stick_logs = ListDir(folder + "/rwdata/keldlogs");
        stick_logs.erase(stick_logs.begin());
        EXPECT_EQ(stick_logs, names);
        for (const std::string& name : names) {
            EXPECT_EQ(ReadFile(folder + "/rwdata/keldlogs/" + name),
                      ReadFile(unit_.Path("/fs/rwdata/keldlogs/" + name)))
                << name;
        }
        EXPECT_EQ(ReadFile(folder + "/rwdata/keldlogs/pas_debug.log.3"), "pas: started\n");
    }

    // Runs `tool` with the root /fs/usb0 on a 1 MiB stick, which the
    // screenshot alone overfills, and expects the run to end with status 1,
    // its log file beginning with `first_lines` and ending with the policy's
    // lines and `termination`.
    void ExpectFullStickEnd(const std::string& tool, const std::string& log_file,
                            const std::vector<std::string>& first_lines,
                            const std::string& termination) const
    {
        const std::string stick = unit_.Path("/stick-out");
        RunOptions options = InUnit();
        options.stick_size = "1048576";
        options.stick_out = stick;
        RunResult r = Run({tool, "/fs/usb0"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.timed_out);
        const std::string folder = stick + "/" + OutputFolder(stick, tool);
        const std::vector<std::string> log =
            Lines(Normalized(ReadFile(folder + "/" + log_file), tool));
        ASSERT_GE(log.size(), first_lines.size() + 3);
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + first_lines.size()),
                  first_lines);
        EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
                  (std::vector<std::string>{"DebugToolHandleIOError +\n",
                                            "Error No = 28, Text = No space left on device\n",
                                            termination}));
    }

    std::unique_ptr<UnitProcess> sim_;
};

}  // namespace lt_test

#endif
