// The texts of the status line: what each kind of step shows, autolog's
// cycles, the estimate from the previous run, the width, and names from
// outside that must not reach the terminal as controls.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tools/progress_text.h"

namespace {

// The run began at 0; now is 100 s later on both clocks.
constexpr int64_t kNow = 100000;

// Builds one step; started -1 stands for a step not yet begun, and ended -1, the default, for one
// that has not ended.
ProgressStep Step(const char* name, int64_t started, int64_t ended = -1)
{
    return ProgressStep{name, started, ended};
}

// fulldevlog's steps around the partition hash, the hash running since 88 s.
RunProgress FullDevLogRun()
{
    RunProgress run;
    run.begun = true;
    run.tool = "fulldevlog";
    run.folder = "/fs/usb0/fulldevlog_20261213101010";
    run.started = 0;
    // The first step ran from 80 s to 88 s, the second began at 88 s and is still running, and the
    // third has not begun, so at kNow the running step has taken 12 s, shown as 0:12.
    run.steps = {Step("Copying hash for /dev/hd0t178", 80000, 88000),
                 Step("Copying hash for /dev/hd0t177", 88000),
                 Step("Copying hash for all images in /fs/images", -1)};
    // Index 1 is the running step, which the line counts from one as "step 2/3".
    run.current = 1;
    return run;
}

ProgressView ViewOf(const RunProgress& run)
{
    // Both clocks are set to the same instant, so a duration reads the same from either; with the
    // run started at 0, the run time is 100 s, shown as "run 1:40".
    ProgressView view;
    view.run = run;
    view.now_ms = kNow;
    view.now_monotonic_ms = kNow;
    return view;
}

Activity ActivityOf(ActivityKind kind, const char* what, int64_t started_ms, int64_t limit_ms,
                    int64_t size, const char* input = "")
{
    Activity activity;
    activity.kind = kind;
    // strncpy copies at most one byte fewer than each array holds, so an over-long name is cut and
    // the last byte stays as the constructed Activity left it.
    strncpy(activity.what, what, sizeof activity.what - 1);
    strncpy(activity.input, input, sizeof activity.input - 1);
    activity.started_ms = started_ms;
    activity.limit_ms = limit_ms;
    activity.size = size;
    return activity;
}

// In the first case the command began at 88 s under a 572 s limit, so it shows "12 s of 572 s",
// and 1 << 30 bytes show as 1.0 GiB. Its input is already in the step's name, so unlike the second
// case the input is not repeated. The second case began 0.5 s ago and shows "0 s". A size of -1 in
// the service case shows no size. Counts of files take a thousands separator, and one file is
// "file".
TEST(ProgressTextTest, EachKindOfWorkShowsWhatItHasDone)
{
    struct Case {
        const char* what;
        Activity activity;
        int64_t copied, walked, hashed;
        const char* line;
    } cases[] = {
        {"a partition hashed by a command: its size and its time against its limit",
         ActivityOf(ActivityKind::kCommand, "openssl", 88000, 572000, 1LL << 30, "/dev/hd0t177"),
         0, 0, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  openssl 1.0 GiB, 12 s of 572 s"
         "  run 1:40"},
        {"an image the step's name does not name",
         ActivityOf(ActivityKind::kCommand, "openssl", 99500, 61000, 3 << 20, "/fs/images/a.img"),
         0, 0, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  openssl /fs/images/a.img 3.0 MiB,"
         " 0 s of 61 s  run 1:40"},
        {"a service's reply awaited", ActivityOf(ActivityKind::kServiceWait, "SS_PLM", 97000, 30000, -1),
         0, 0, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  waiting for SS_PLM 3 s of 30 s"
         "  run 1:40"},
        {"a range hashed in the process", ActivityOf(ActivityKind::kHashing, "/dev/hd0", 90000, 0, 32 << 20),
         0, 0, 12 << 20,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  hashed 12.0 MiB of 32.0 MiB  run 1:40"},
        {"a tree copy", Activity(), 5 << 20, 1234, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  1,234 files, 5.0 MiB copied  run 1:40"},
        {"a file walked and nothing copied", Activity(), 0, 1, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  1 file  run 1:40"},
        {"nothing worth a word", Activity(), 0, 0, 0,
         "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12  run 1:40"},
    };
    // Each case builds a fresh view, so no counter from an earlier case carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressView view = ViewOf(FullDevLogRun());
        view.activity = c.activity;
        view.bytes_copied = c.copied;
        view.files_walked = c.walked;
        view.bytes_hashed = c.hashed;
        // 200 columns is wider than every expected line, so none is cut.
        EXPECT_EQ(StatusLine(view, 200), c.line);
    }
}

TEST(ProgressTextTest, WhereTheRunStandsBetweenItsSteps)
{
    RunProgress run = FullDevLogRun();
    // With no step current and step 2 ended, the line names step 2, the last step that began, and
    // shows "done" where its time was.
    run.current = -1;
    run.steps[1].ended = 95000;
    EXPECT_EQ(StatusLine(ViewOf(run), 200),
              "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 done  run 1:40");
    // With no step begun at all, the line falls back to "starting", still with the run's time.
    for (ProgressStep& step : run.steps)
        step.started = -1;
    EXPECT_EQ(StatusLine(ViewOf(run), 200), "fulldevlog  starting  run 1:40");
}

TEST(ProgressTextTest, TheRemainingTimeComesFromThePreviousRunOnly)
{
    ProgressView view = ViewOf(FullDevLogRun());
    // hd0t177 took 20 s last time and has run 12 s; the images took 30 s.
    const std::map<std::string, int64_t> last = {{"Copying hash for /dev/hd0t177", 20000},
                                                 {"Copying hash for all images in /fs/images", 30000},
                                                 {"Copying hash for /dev/hd0t178", 1000}};
    // last_durations is a pointer, so each map it is set to must outlive the StatusLine calls that
    // read it.
    view.last_durations = &last;
    // The current step took 20 s last time and has run 12 s, which leaves 8 s. Adding 30 s for the
    // third step gives 38 s, "0:38". The finished first step's 1 s is not counted.
    EXPECT_EQ(StatusLine(view, 200),
              "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:12, about 0:38 left  run 1:40");
    // A step that ran longer than last time counts as done.
    view.now_ms = 88000 + 25000;
    // Only now_ms moves here, and the step's 0:25 and the run's 1:53 both follow it. The overrun
    // step adds nothing, so only the images' 30 s remain.
    EXPECT_EQ(StatusLine(view, 200), "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:25,"
                                     " about 0:30 left  run 1:53");
    // A step the previous run never finished: no estimate rather than a wrong one.
    const std::map<std::string, int64_t> partial = {{"Copying hash for /dev/hd0t177", 20000}};
    // The third step is missing from this map, so the whole estimate is dropped.
    view.last_durations = &partial;
    EXPECT_EQ(StatusLine(view, 200), "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:25  run 1:53");
    const std::map<std::string, int64_t> none;
    // An empty map gives the same line as a missing estimate.
    view.last_durations = &none;
    EXPECT_EQ(StatusLine(view, 200), "fulldevlog  step 2/3 Copying hash for /dev/hd0t177 0:25  run 1:53");
}

RunProgress AutoLogRun()
{
    RunProgress run;
    run.begun = true;
    run.tool = "autolog";
    run.folder = "/fs/usb0/autolog_20261213101010";
    run.autolog = true;
    // Ticks come every period seconds from the first cycle's start at 1 s.
    run.period = 30;
    run.cycle = 4;
    run.first_cycle_started = 1000;
    // Cycle 4 began at 91 s and its first step ran to 92 s, so at kNow the second step has run 8
    // s, "0:08". last_cycle_ms 2300 shows as "2.3 s".
    run.cycle_started = 91000;
    run.last_cycle_ms = 2300;
    run.steps = {Step("Copying screenshot", 91000, 92000), Step("Copying /fs/rwdata/logs", 92000)};
    run.current = 1;
    return run;
}

TEST(ProgressTextTest, AutoLogShowsItsCycleTheLastOnesLengthAndWhenTheNextBegins)
{
    ProgressView view = ViewOf(AutoLogRun());
    view.files_walked = 12;
    // Ticks at 1 s + k * 30 s: the next at 121 s.
    EXPECT_EQ(StatusLine(view, 200), "autolog  cycle 4  step 2/2 Copying /fs/rwdata/logs 0:08  12 files"
                                     "  last cycle 2.3 s  next cycle in 0:21  run 1:40");
    // A queued cycle replaces the countdown with "at once".
    view.cycle_queued = true;
    EXPECT_EQ(StatusLine(view, 200), "autolog  cycle 4  step 2/2 Copying /fs/rwdata/logs 0:08  12 files"
                                     "  last cycle 2.3 s  next cycle at once  run 1:40");
    view.cycle_queued = false;
    view.files_walked = 0;
    view.run.current = -1;
    // With the cycle ended and no step current, the line reads "cycle 4  done" and keeps the
    // countdown.
    view.run.cycle_ended = 93300;
    EXPECT_EQ(StatusLine(view, 200),
              "autolog  cycle 4  done  last cycle 2.3 s  next cycle in 0:21  run 1:40");
    view.run.cycle = 0;
    view.run.last_cycle_ms = -1;
    view.run.first_cycle_started = -1;
    // With no cycle counted, no last length, no first start and no steps, autolog shows only
    // "starting" and the run time.
    view.run.steps.clear();
    EXPECT_EQ(StatusLine(view, 200), "autolog  starting  run 1:40");
}

TEST(ProgressTextTest, TheLineIsCutToTheTerminalLeavingItsLastColumnFree)
{
    const std::string whole = StatusLine(ViewOf(FullDevLogRun()), 200);
    for (size_t columns : {size_t{80}, size_t{40}, size_t{2}, size_t{1}, size_t{0}}) {
        const std::string line = StatusLine(ViewOf(FullDevLogRun()), columns);
        // The line keeps columns - 1 characters so the terminal's last column stays free, e.g. 79
        // of them at 80 columns. Both 1 and 0 columns give an empty line.
        EXPECT_EQ(line, whole.substr(0, columns == 0 ? 0 : columns - 1)) << columns;
    }
}

TEST(ProgressTextTest, NamesFromOutsideNeverReachTheTerminalAsControls)
{
    ProgressView view = ViewOf(FullDevLogRun());
    // ESC, BEL and the newline in a step name each become "?".
    view.run.steps[1].name = "Copying \x1b]0;owned\x07 hash\n";
    view.activity = ActivityOf(ActivityKind::kCommand, "openssl", 99000, 60000, -1,
                               "/fs/images/\x1b[2J\xc3\xa9t\xc3\xa9.img");
    // In the status line the two bytes of each é also become "?", as ShownText does when its
    // second argument is true.
    EXPECT_EQ(StatusLine(view, 200), "fulldevlog  step 2/3 Copying ?]0;owned? hash? 0:12  openssl"
                                     " /fs/images/?[2J??t??.img 1 s of 60 s  run 1:40");
    // With false, well-formed UTF-8 text passes unchanged.
    EXPECT_EQ(ShownText("/fs/usb0/r\xc3\xa9sum\xc3\xa9", false), "/fs/usb0/r\xc3\xa9sum\xc3\xa9");
    // The literal is split so the hex escapes do not take the characters after them as more hex
    // digits. The two-byte C1 control becomes one "?", and 0xff, ESC and DEL each become one "?".
    EXPECT_EQ(ShownText("a\xc2\x9b" "31mb\xff\x1b" "c\x7f", false), "a?31mb??c?");
    EXPECT_EQ(ShownText("\xc3\xa9", true), "??");
}

TEST(ProgressTextTest, OneLinePerStepWhereTheTerminalCannotRedraw)
{
    RunProgress run = AutoLogRun();
    // StepLine carries no running time; its "run 1:32" is the step's start at 92 s, counted from
    // the run's start.
    EXPECT_EQ(StepLine(run, 1, 200), "autolog  cycle 4  step 2/2 Copying /fs/rwdata/logs  run 1:32");
    // At 30 columns the line is cut to 29 characters, in the middle of the step's name.
    EXPECT_EQ(StepLine(FullDevLogRun(), 0, 30), "fulldevlog  step 1/3 Copying ");
}

TEST(ProgressTextTest, TheSummarySaysHowTheRunEndedHowLongItTookAndWhere)
{
    RunProgress run = FullDevLogRun();
    run.ended = true;
    run.ending = RunEnding::kCompleted;
    run.ended_at = 754000;
    // ended_at 754000 ms is 754 s, shown as 12:34.
    EXPECT_EQ(SummaryLine(run),
              "fulldevlog: completed, 12:34, output in /fs/usb0/fulldevlog_20261213101010");
    run.ending = RunEnding::kStickFull;
    run.ended_at = 3723000;
    // 3723 s passes an hour, so the time gains an hours field: 1:02:03.
    EXPECT_EQ(SummaryLine(run),
              "fulldevlog: stick full, 1:02:03, output in /fs/usb0/fulldevlog_20261213101010");
    RunProgress autolog = AutoLogRun();
    autolog.ending = RunEnding::kStoppedBySignal;
    autolog.ended_at = 95000;
    // For autolog the summary adds the number of cycles the run reached.
    EXPECT_EQ(SummaryLine(autolog),
              "autolog: stopped by signal, 1:35, 4 cycles, output in /fs/usb0/autolog_20261213101010");
    autolog.cycle = 1;
    autolog.ending = RunEnding::kStickPulled;
    // One cycle takes the singular "cycle".
    EXPECT_EQ(SummaryLine(autolog),
              "autolog: stick pulled, 1:35, 1 cycle, output in /fs/usb0/autolog_20261213101010");
}

}  // namespace
