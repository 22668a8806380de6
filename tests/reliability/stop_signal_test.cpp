// A stop at any moment: SIGTERM while a tool waits for a service that never
// answers, for a command that hangs, in the middle of a folder walk and of a
// large copy. Every run ends within a second (plus the grace a command that
// ignores SIGTERM gets), leaves no command of its own running, logs how it
// ended, writes its record saying so, and keeps every file whole.
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "support/record_check.h"
#include "unit_tree.h"

namespace {

using lt_test::Exists;
using lt_test::Lines;
using lt_test::ReadFile;
using lt_test::RunResult;
using lt_test::UnitProcess;
using nlohmann::json;

// How long a stop may take in these tests: the second it is allowed, and
// room for a loaded machine. A command that ignores SIGTERM adds its grace.
constexpr double kStopSeconds = 1.0;
constexpr double kSlack = 4.0;
constexpr double kGraceSeconds = 5.0;

const char kBigSource[] = "/fs/rwdata/big/image.bin";

// Where a run is when the test stops it.
enum class Where { kServiceWait, kHungCommand, kWalk, kBigCopy };

struct Moment {
    std::string tool;
    Where where;
    std::string program;  // the command that hangs, or the one the walk waits on
};

std::string Describe(const Moment& m)
{
    const char* where[] = {"a service wait", "a command that hangs", "a folder walk", "a large copy"};
    return m.tool + " stopped during " + where[static_cast<int>(m.where)] +
           (m.program.empty() ? "" : " (" + m.program + ")");
}

class StopSignalTest : public lt_test::DevLogUnitTest, public ::testing::WithParamInterface<Moment> {
protected:
    void SetUp() override
    {
        DevLogUnitTest::SetUp();
        lt_test::MakeDirs(unit_.Path("/fs/usb0/Tolvanmere"));
        lt_test::MakeDirs(unit_.Path("/fs/tmpfs/dumps"));
        lt_test::WriteFile(unit_.Path("/fs/tmpfs/dumps/a.core.gz"), "not really compressed\n");
        lt_test::MakeDirs(unit_.Path("/fs/rwdata/big"));
    }

    void Configure(const std::string& entries) const
    {
        lt_test::WriteFile(unit_.Path("/tmp/util_config.xml"),
                           "<config><paramlog>" + entries + "</paramlog><fastdevlog>" + entries +
                               "</fastdevlog><fulldevlog>" + entries + "</fulldevlog><autolog>" +
                               entries + "</autolog></config>\n");
    }

    // A program of the unit that notes its process id and then hangs;
    // `deaf` ones take no notice of SIGTERM.
    void Hang(const std::string& program, bool deaf) const
    {
        const std::string path = unit_.Path("/bin/" + program);
        lt_test::WriteFile(path, std::string("#!/bin/sh\n") + (deaf ? "trap '' TERM\n" : "") +
                                     "echo $$ > /tmp/hang.pid\n"
                                     "while :; do sleep 1; done\n");
        chmod(path.c_str(), 0755);
    }

    // Sets the unit up for the moment; returns the test that says the run
    // is there.
    std::function<bool()> Prepare(const Moment& m)
    {
        switch (m.where) {
        case Where::kServiceWait:
            // The services answer nothing: the request waits in their queue.
            kill(sim_->CommandPid(), SIGTERM);
            sim_->Wait(60);
            sim_.reset(new UnitProcess(unit_, Sim({"serve", "--no-screenshot", "--no-interrogator"}), InUnit()));
            return [this] { return Requested("SS_PLM") || Requested("USBUPDT_MID"); };
        case Where::kHungCommand:
            Hang(m.program, true);
            return [this] { return Exists(unit_.Path("/tmp/hang.pid")); };
        case Where::kWalk:
            // The copy of a tree of dumps tests each one with gzip first.
            Hang("gzip", false);
            Configure("<copyfolder>/fs/tmpfs/dumps</copyfolder>");
            return [this] { return Exists(unit_.Path("/tmp/hang.pid")); };
        case Where::kBigCopy:
            Configure(std::string("<copyfile>") + kBigSource + "</copyfile>");
            lt_test::WriteFile(unit_.Path(kBigSource), std::string(256u << 20, 'x'));
            // The copy has begun once its file is in the output folder.
            return [this, m] { return !Folder(m).empty() && Exists(Folder(m) + "/image.bin"); };
        }
        return [] { return false; };
    }

    bool Requested(const std::string& queue) const
    {
        for (const std::string& name : lt_test::ListDir(unit_.Path("/tmp/qxmc/" + queue))) {
            if (lt_test::EndsWith(name, ".msg"))
                return true;
        }
        return false;
    }

    std::string Folder(const Moment& m) const
    {
        const std::string name = OutputFolder(unit_.Path("/fs/usb0"), m.tool);
        return name.empty() ? "" : unit_.Path("/fs/usb0/" + name);
    }

    std::string LogOf(const Moment& m) const
    {
        const std::string folder = Folder(m);
        for (const std::string& name : lt_test::ListDir(folder)) {
            if (name.compare(0, 10, "logtrawler") == 0)
                return ReadFile(folder + "/" + name);
        }
        return "";
    }

    void ExpectStopped(const Moment& m, const RunResult& r, double took) const;
};

// How the run ended, and what it left.
void StopSignalTest::ExpectStopped(const Moment& m, const RunResult& r, double took) const
{
    const bool deaf = m.where == Where::kHungCommand;
    EXPECT_LT(took, kStopSeconds + kSlack + (deaf ? kGraceSeconds : 0)) << r.out << r.err;
    const bool autolog = m.tool == "autolog";
    EXPECT_EQ(r.status, autolog ? 0 : 128 + SIGTERM) << r.err;
    const std::string log = m.tool == "paramlog" ? r.out : LogOf(m);
    ASSERT_FALSE(Lines(log).empty());
    if (autolog)
        EXPECT_NE(log.find("Ending\n"), std::string::npos) << log;
    else
        EXPECT_EQ(Lines(log).back(), "Stopped by signal 15\n") << log;
    // The command that hung or held the walk is gone with its group.
    const std::string hung = ReadFile(unit_.Path("/tmp/hang.pid"));
    if (!hung.empty()) {
        const std::string stat = ReadFile("/proc/" + std::to_string(atoi(hung.c_str())) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
    }
    const std::string folder = Folder(m);
    const json record = lt_test::RunRecordOf(folder);
    ASSERT_TRUE(record.is_object()) << log;
    EXPECT_EQ(record["ending"], "stopped by signal");
    EXPECT_EQ(record["signal"], SIGTERM);
    EXPECT_EQ(lt_test::ManifestFailures(folder), "");
    // A copy cut short is not left behind: the copy is whole or not there.
    const std::string copy = folder + "/image.bin";
    if (m.where == Where::kBigCopy && Exists(copy)) {
        struct stat status;
        EXPECT_EQ(stat(copy.c_str(), &status) == 0 ? status.st_size : -1, 256 << 20);
    }
}

TEST_P(StopSignalTest, TheToolEndsWithinASecond)
{
    const Moment& m = GetParam();
    const std::function<bool()> there = Prepare(m);
    const std::map<std::string, std::string> before = lt_test::Untouchable(unit_.dir(), {"hang.pid"});
    UnitProcess run(unit_, Tool({m.tool, "/fs/usb0"}), InUnit());
    ASSERT_TRUE(WaitFor(there, 60000)) << Describe(m);
    const auto sent = std::chrono::steady_clock::now();
    kill(run.CommandPid(), SIGTERM);
    const RunResult r = run.Wait(60);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    ExpectStopped(m, r, took.count());
    EXPECT_FALSE(run.GroupAlive());
    EXPECT_EQ(lt_test::Changed(before, lt_test::Untouchable(unit_.dir(), {"hang.pid"})),
              std::vector<std::string>{});
}

const Moment kMoments[] = {
    {"interlog", Where::kServiceWait, ""},        {"fastdevlog", Where::kServiceWait, ""},
    {"autolog", Where::kServiceWait, ""},         {"fastdevlog", Where::kHungCommand, "df"},
    {"fulldevlog", Where::kHungCommand, "pidin"}, {"autolog", Where::kHungCommand, "df"},
    {"paramlog", Where::kWalk, "gzip"},           {"fulldevlog", Where::kWalk, "gzip"},
    {"autolog", Where::kWalk, "gzip"},            {"fastdevlog", Where::kBigCopy, ""},
    {"paramlog", Where::kBigCopy, ""},
};

std::string MomentName(const ::testing::TestParamInfo<Moment>& info)
{
    const char* where[] = {"ServiceWait", "HungCommand", "Walk", "BigCopy"};
    return info.param.tool + "_" + where[static_cast<int>(info.param.where)];
}

INSTANTIATE_TEST_SUITE_P(AtAnyMoment, StopSignalTest, ::testing::ValuesIn(kMoments), MomentName);

}  // namespace
