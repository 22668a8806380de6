// The previous run's step durations, for the status line's estimate: read
// from the run record the newest other run of the same tool left beside
// this one, and only as far as its steps.
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "record/step_history.h"
#include "support/unit_env.h"

namespace {

using Durations = std::map<std::string, int64_t>;
using lt_test::MakeDirs;
using lt_test::WriteFile;

// The stick's mount, and this run's own output folder on it; the own folder carries the newest
// stamp, so the lookup must pass over it by path, not by age.
const char kStick[] = "/fs/usb0";
const char kOwn[] = "/fs/usb0/fastdevlog_20261213101010";

// A record of `tool` whose steps took the given seconds, starting at 10:00.
std::string RecordOf(const std::string& tool, const std::map<std::string, int>& seconds)
{
    // Each step starts at 10:00:00.000 and ends at 10:00:0S.500, so S seconds give S*1000+500 ms,
    // e.g. 2 gives 2500; only single-digit S keeps the time valid.
    std::string steps;
    for (const auto& step : seconds) {
        steps += steps.empty() ? "" : ",";
        steps += "{\"name\": \"" + step.first + "\", \"started\": \"2026-12-13T10:00:00.000Z\", " +
                 "\"ended\": \"2026-12-13T10:00:0" + std::to_string(step.second) + ".500Z\", " +
                 "\"outcome\": \"done\", \"lines\": [\"a line\"]}";
    }
    return "{\"format\": 1, \"tool\": \"" + tool + "\", \"steps\": [" + steps + "], \"files\": []}";
}

// Makes the run's folder on the stick and leaves the record in it as run.json.
void LeaveRun(const std::string& folder, const std::string& record)
{
    MakeDirs(std::string(kStick) + "/" + folder);
    WriteFile(std::string(kStick) + "/" + folder + "/run.json", record);
}

class StepHistoryTest : public lt_test::UnitTest {
protected:
    // Every test starts with this run's own folder in place, for the lookup to start from.
    void SetUp() override
    {
        UnitTest::SetUp();
        MakeDirs(kOwn);
    }
};

TEST_F(StepHistoryTest, TheNewestOtherRunOfTheSameToolOnTheStickCounts)
{
    // The newest fastdevlog folder with a record is 100500, so its steps count; 100900 has none,
    // the fulldevlog one is another tool's, the 13-digit stamp is passed over, and kOwn's record
    // is this run's own.
    LeaveRun("fastdevlog_20261213100000", RecordOf("fastdevlog", {{"Copying df", 1}}));
    LeaveRun("fastdevlog_20261213100500", RecordOf("fastdevlog", {{"Copying df", 2}, {"Copying DPS", 3}}));
    MakeDirs(std::string(kStick) + "/fastdevlog_20261213100900");  // no record: its run never ended
    LeaveRun("fulldevlog_20261213109999", RecordOf("fulldevlog", {{"Copying df", 7}}));
    LeaveRun("fastdevlog_2026121310999", RecordOf("fastdevlog", {{"Copying df", 8}}));
    WriteFile(std::string(kOwn) + "/run.json", RecordOf("fastdevlog", {{"Copying df", 9}}));
    // 2 s and 3 s become 2500 and 3500 ms through RecordOf's half second.
    EXPECT_EQ(PreviousStepDurations(kOwn, "fastdevlog"),
              (Durations{{"Copying df", 2500}, {"Copying DPS", 3500}}));
}

TEST_F(StepHistoryTest, NoPreviousRunNoDurations)
{
    // Only a fulldevlog record lies on the stick, so fastdevlog finds nothing.
    LeaveRun("fulldevlog_20261213100000", RecordOf("fulldevlog", {{"Copying df", 1}}));
    EXPECT_TRUE(PreviousStepDurations(kOwn, "fastdevlog").empty());
}

TEST_F(StepHistoryTest, OnlyTheStepsOfARecordOfTheToolAreRead)
{
    // A step of exactly 1000 ms, shared by the cases below.
    const std::string step = "{\"name\": \"Copying df\", \"started\": \"2026-12-13T10:00:00.000Z\", "
                             "\"ended\": \"2026-12-13T10:00:01.000Z\"}";
    // Opens kStepHistoryBytes brackets after the steps, so the rest is never closed JSON and runs
    // past the read limit; the first case using it still expects the steps.
    const std::string tail = ", \"files\": [" + std::string(kStepHistoryBytes, '[');
    struct Case {
        const char* what;
        std::string text;
        Durations durations;
    } cases[] = {
        {"a step that never ended or never ran counts for nothing",
         "{\"tool\": \"fastdevlog\", \"steps\": [" + step +
             ", {\"name\": \"Copying DPS\", \"started\": \"2026-12-13T10:00:00.000Z\", \"ended\": null},"
             " {\"name\": \"Copying mmc_get_act\", \"started\": null, \"ended\": null}]}",
         {{"Copying df", 1000}}},
        {"the first step of a name counts",
         "{\"tool\": \"fastdevlog\", \"steps\": [" + step +
             ", {\"name\": \"Copying df\", \"started\": \"2026-12-13T10:00:00.000Z\","
             " \"ended\": \"2026-12-13T10:00:09.000Z\"}]}",
         {{"Copying df", 1000}}},
        {"nothing after the steps is read: files beyond the limit, and not JSON",
         "{\"tool\": \"fastdevlog\", \"steps\": [" + step + "]" + tail, {{"Copying df", 1000}}},
        {"another tool's record", "{\"tool\": \"fulldevlog\", \"steps\": [" + step + "]}", {}},
        {"no tool", "{\"steps\": [" + step + "]}", {}},
        {"an end before the start", "{\"tool\": \"fastdevlog\", \"steps\": [{\"name\": \"Copying df\","
         " \"started\": \"2026-12-13T10:00:05.000Z\", \"ended\": \"2026-12-13T10:00:01.000Z\"}]}", {}},
        {"nested without end", "{\"tool\": \"fastdevlog\", \"x\": " + std::string(100000, '['), {}},
        {"not JSON", "run.json", {}},
    };
    // Each text goes straight to StepDurationsOfRecord; the trace names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StepDurationsOfRecord(c.text, "fastdevlog"), c.durations);
    }
}

TEST_F(StepHistoryTest, ARecordThatIsNoRegularFileIsNeitherWaitedForNorFollowed)
{
    // A FIFO as run.json would block a reader with no writer; the test finishing with no durations
    // shows it is skipped.
    MakeDirs(std::string(kStick) + "/fastdevlog_20261213100000");
    ASSERT_EQ(mkfifo("/fs/usb0/fastdevlog_20261213100000/run.json", 0644), 0);
    EXPECT_TRUE(PreviousStepDurations(kOwn, "fastdevlog").empty());

    // A symlink to a valid record elsewhere, in a newer folder than the FIFO's, must still give
    // nothing.
    WriteFile("/tmp/elsewhere.json", RecordOf("fastdevlog", {{"Copying df", 1}}));
    MakeDirs(std::string(kStick) + "/fastdevlog_20261213100500");
    ASSERT_EQ(symlink("/tmp/elsewhere.json", "/fs/usb0/fastdevlog_20261213100500/run.json"), 0);
    EXPECT_TRUE(PreviousStepDurations(kOwn, "fastdevlog").empty());
}

}  // namespace
