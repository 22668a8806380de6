// Where the run stands, as the status line of a terminal reads it from the
// run record: the same steps, cycles and ending the record writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "record/run_record.h"
#include "support/record_check.h"
#include "support/unit_env.h"

namespace {

// The folder in which every test's run record is begun.
const char kFolder[] = "/fs/usb0/fastdevlog_20261213101010";

class RunProgressTest : public lt_test::UnitTest {
protected:
    // PrepareRecordedRun readies kFolder before each test. TearDown resets the run record so that
    // no test sees another test's run.
    void SetUp() override
    {
        UnitTest::SetUp();
        lt_test::PrepareRecordedRun(kFolder);
    }
    void TearDown() override { ResetRunRecord(); }

    // Reading is expected to succeed even before a run has begun. A failed read is reported in
    // whichever test called Read, and that test then gets a default view.
    static RunProgress Read()
    {
        RunProgress view;
        EXPECT_TRUE(ReadRunProgress(&view));
        return view;
    }
    static std::vector<std::string> Names(const std::vector<ProgressStep>& steps)
    {
        std::vector<std::string> names;
        for (const ProgressStep& step : steps)
            names.push_back(step.name);
        return names;
    }
};

TEST_F(RunProgressTest, NothingBeforeTheRunHasItsFolder)
{
    EXPECT_FALSE(Read().begun);
}

TEST_F(RunProgressTest, TheStepsAsPlannedAndTheOneThatRuns)
{
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    for (const char* name : {"Capturing screen", "Copying DPS", "Copying df"})
        RecordPlannedStep(name);
    RunProgress view = Read();
    EXPECT_TRUE(view.begun);
    EXPECT_EQ(view.tool, "fastdevlog");
    EXPECT_EQ(view.folder, kFolder);
    EXPECT_GT(view.started, 0);
    EXPECT_EQ(Names(view.steps),
              (std::vector<std::string>{"Capturing screen", "Copying DPS", "Copying df"}));
    // Steps are listed as they were planned, before any of them runs, and current stays -1 until
    // one starts.
    EXPECT_EQ(view.current, -1);

    RecordStepStarted("Capturing screen");
    RecordStepEnded();
    // This work is counted between two steps. Once the next step has started, both counters read
    // zero.
    CountBytesCopied(1000);
    CountFileWalked();
    RecordStepStarted("Copying DPS");
    view = Read();
    EXPECT_EQ(view.current, 1);
    EXPECT_GE(view.steps[0].started, view.started);
    EXPECT_GE(view.steps[0].ended, view.steps[0].started);
    EXPECT_GE(view.steps[1].started, view.steps[0].ended);
    // The value -1 marks a time not yet recorded: step 1 is running and step 2 has not started.
    EXPECT_EQ(view.steps[1].ended, -1);
    EXPECT_EQ(view.steps[2].started, -1);
    // The work counted is the step's own.
    EXPECT_EQ(g_work.bytes_copied.load(), 0);
    EXPECT_EQ(g_work.files_walked.load(), 0);
    EXPECT_FALSE(view.autolog);
    EXPECT_FALSE(view.ended);
}

TEST_F(RunProgressTest, AutoLogsCyclesAndTheStepsOfTheCycleBefore)
{
    BeginRunRecord("autolog", kFolder, "t.log");
    RecordPeriod(30);
    // cycle counts the cycles begun, so it is 0 before the first one starts.
    EXPECT_EQ(Read().cycle, 0);
    RecordCycleStarted();
    RecordPlannedStep("Copying screenshot");
    RecordStepStarted("Copying screenshot");
    RecordStepEnded();
    RecordCycleEnded();
    RunProgress view = Read();
    EXPECT_TRUE(view.autolog);
    EXPECT_EQ(view.period, 30);
    EXPECT_EQ(view.cycle, 1);
    EXPECT_GE(view.cycle_ended, view.cycle_started);
    // last_cycle_ms is the length of the latest finished cycle, which here is the first cycle's
    // end minus its start.
    EXPECT_EQ(view.last_cycle_ms, view.cycle_ended - view.cycle_started);

    RecordCycleStarted();
    RecordPlannedStep("Copying df");
    view = Read();
    EXPECT_EQ(view.cycle, 2);
    // While cycle 2 runs, its end is -1 and steps lists only its own planned step. The first
    // cycle's steps move to previous_cycle_steps, ended times included.
    EXPECT_EQ(view.cycle_ended, -1);
    EXPECT_GE(view.cycle_started, view.first_cycle_started);
    EXPECT_GE(view.last_cycle_ms, 0);  // the first cycle's, while the second runs
    EXPECT_EQ(Names(view.steps), std::vector<std::string>{"Copying df"});
    EXPECT_EQ(Names(view.previous_cycle_steps), std::vector<std::string>{"Copying screenshot"});
    EXPECT_GE(view.previous_cycle_steps[0].ended, 0);
}

TEST_F(RunProgressTest, TheEndingIsTheOneTheRecordWrites)
{
    BeginRunRecord("fastdevlog", kFolder, "t.log");
    NoteRunEnding(RunEnding::kStoppedBySignal, 15);
    // A noted ending is not yet an end: ended stays false until the final record is written.
    EXPECT_FALSE(Read().ended);
    WriteFinalRecord(RunEnding::kCompleted, 143, false);
    RunProgress view;
    ASSERT_TRUE(ReadRunProgress(&view, true));
    EXPECT_TRUE(view.ended);
    // The ending noted earlier wins over the kCompleted passed to WriteFinalRecord.
    EXPECT_EQ(view.ending, RunEnding::kStoppedBySignal);
    EXPECT_GE(view.ended_at, view.started);
}

}  // namespace
