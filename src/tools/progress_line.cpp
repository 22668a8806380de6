#include "tools/progress_line.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame/terminal_output.h"
#include "platform/monotonic_clock.h"
#include "platform/stop_signal.h"
#include "platform/whole_write.h"
#include "record/step_history.h"
#include "tools/autolog.h"
#include "tools/progress_text.h"

namespace {

constexpr int kTickMs = 100;
// How long a line that must be written (a clear, a step's line, the
// summary) waits for a terminal that takes nothing; after that the terminal
// counts as stalled and gets nothing more from the line: a terminal stopped
// with ^S or a dead serial link never holds up the run.
constexpr int kStallMs = 1000;
constexpr size_t kDefaultColumns = 80;
// A command that shares the terminal keeps the line off this long: what it
// has to say there it mostly says as it starts, or, like dd, as it ends
// within this time. One that runs on is shown running; should it report
// later, its line follows the status line's text on the same row.
constexpr int64_t kCommandQuietMs = 1000;

enum class Written { kDone, kSkipped, kBusy, kFailed };

// The line on one terminal and what it knows of that terminal.
class TerminalLine {
public:
    TerminalLine(int fd, bool redraw);
    void Tick();
    void TakeOff(int fd, TerminalUse use);
    void PutBack(int fd, TerminalUse use, LineEnd end);
    void Finish();

private:
    bool Shares(int fd) const { return fd == fd_ || (fd == STDOUT_FILENO && stdout_shared_); }
    Written Write(const std::string& bytes, int wait_ms);
    bool WriteNeeded(const std::string& bytes);
    void Clear();
    void DrawFrame(const RunProgress& run);
    void PrintStepLines(const RunProgress& run);
    void PrintStartedSteps(const RunProgress& run);
    bool InForeground() const;
    size_t Columns() const;

    const int fd_;
    const bool redraw_;
    const bool stdout_shared_;  // standard output is the same terminal
    std::mutex lock_;
    // Under lock_:
    size_t shown_ = 0;        // columns the line now takes on the terminal
    std::string drawn_;       // its text
    int held_ = 0;            // scopes of lines printed open
    int64_t command_since_ = 0;  // a command that shares the terminal runs since (monotonic)
    bool line_start_ = true;  // the terminal's cursor is at the start of a line
    bool stalled_ = false;
    bool finished_ = false;
    int printed_cycle_ = 0;   // without redrawing: the steps already given a line
    size_t printed_steps_ = 0;
    // The drawing thread's own:
    RunProgress run_;
    bool durations_read_ = false;
    std::map<std::string, int64_t> durations_;
};

bool SameTerminal(int a, int b)
{
    struct stat first;
    struct stat second;
    return isatty(a) && isatty(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

bool CanRedraw(const char* term)
{
    return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

TerminalLine::TerminalLine(int fd, bool redraw)
    : fd_(fd), redraw_(redraw), stdout_shared_(SameTerminal(fd, STDOUT_FILENO))
{
}

// A frame is only ever written when the terminal takes it at once; the
// lines that must reach it wait up to kStallMs. Nothing is written while
// the run is not in the terminal's foreground.
Written TerminalLine::Write(const std::string& bytes, int wait_ms)
{
    if (!InForeground())
        return Written::kSkipped;
    struct pollfd ready = {fd_, POLLOUT, 0};
    int polled;
    // A stop signal landing on this thread is no failure of the terminal.
    do
        polled = poll(&ready, 1, wait_ms);
    while (polled < 0 && errno == EINTR);
    if (polled == 0)
        return Written::kBusy;
    if (polled < 0 || (ready.revents & POLLOUT) == 0 ||
        WriteFully(fd_, bytes.data(), bytes.size()) < 0)
        return Written::kFailed;
    return Written::kDone;
}

// False when the bytes did not reach the terminal.
bool TerminalLine::WriteNeeded(const std::string& bytes)
{
    if (stalled_)
        return false;
    const Written written = Write(bytes, kStallMs);
    if (written == Written::kBusy || written == Written::kFailed)
        stalled_ = true;
    return written == Written::kDone;
}

// Blanks the line and puts the cursor where it began, without an escape
// sequence: any terminal that can redraw at all knows a carriage return.
void TerminalLine::Clear()
{
    if (shown_ == 0)
        return;
    if (WriteNeeded("\r" + std::string(shown_, ' ') + "\r"))
        shown_ = 0;
}

bool TerminalLine::InForeground() const
{
    // Written from the background, the terminal would stop the whole
    // process (SIGTTOU); a terminal that is not the controlling one never
    // does.
    const pid_t group = tcgetpgrp(fd_);
    return group < 0 || group == getpgrp();
}

size_t TerminalLine::Columns() const
{
    struct winsize size = {};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = getenv("COLUMNS");
    const long parsed = columns != nullptr ? strtol(columns, nullptr, 10) : 0;
    return parsed > 0 ? static_cast<size_t>(parsed) : kDefaultColumns;
}

ProgressView ViewOf(const RunProgress& run, const std::map<std::string, int64_t>& durations)
{
    ProgressView view;
    view.run = run;
    view.activity = CurrentActivity();
    view.bytes_copied = g_work.bytes_copied.load(std::memory_order_relaxed);
    view.files_walked = g_work.files_walked.load(std::memory_order_relaxed);
    view.bytes_hashed = g_work.bytes_hashed.load(std::memory_order_relaxed);
    view.now_ms = NowMs();
    view.now_monotonic_ms = MonotonicClockMs();
    const bool cycle_runs = run.cycle > 0 && run.cycle_ended < 0;
    view.cycle_queued = run.autolog && timeout_msg_count.load() > (cycle_runs ? 1u : 0u);
    view.last_durations = &durations;
    return view;
}

// The line redrawn over itself: a shorter text blanks what the longer one
// before it left, and the cursor goes back to the end of the text.
void TerminalLine::DrawFrame(const RunProgress& run)
{
    const std::string text = StatusLine(ViewOf(run, durations_), Columns());
    if (text == drawn_ && shown_ > 0)
        return;
    const size_t blank = shown_ > text.size() ? shown_ - text.size() : 0;
    const std::string frame = "\r" + text + std::string(blank, ' ') + std::string(blank, '\b');
    const Written written = Write(frame, 0);
    if (written == Written::kFailed)
        stalled_ = true;
    if (written != Written::kDone)
        return;
    shown_ = text.size();
    drawn_ = text;
}

void TerminalLine::PrintStartedSteps(const RunProgress& run)
{
    for (; printed_steps_ < run.steps.size() && !stalled_; ++printed_steps_) {
        if (run.steps[printed_steps_].started < 0)
            return;
        WriteNeeded(StepLine(run, printed_steps_, Columns()) + "\n");
    }
}

// Without redrawing: a line for each step begun since the last look, in
// order. autolog starts each cycle with a fresh list; the record keeps the
// one before, so that a cycle that ended between two looks gets all its
// lines first.
void TerminalLine::PrintStepLines(const RunProgress& run)
{
    if (run.cycle != printed_cycle_) {
        if (printed_cycle_ > 0 && run.cycle == printed_cycle_ + 1) {
            RunProgress previous = run;
            previous.steps = run.previous_cycle_steps;
            previous.cycle = printed_cycle_;
            PrintStartedSteps(previous);
        }
        printed_cycle_ = run.cycle;
        printed_steps_ = 0;
    }
    PrintStartedSteps(run);
}

void TerminalLine::Tick()
{
    ReadRunProgress(&run_);
    if (!run_.begun)
        return;
    if (!durations_read_ && run_.tool != "autolog") {
        durations_ = PreviousStepDurations(run_.folder, run_.tool);
        durations_read_ = true;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_ || stalled_ || held_ > 0 || !line_start_ || !InForeground())
        return;
    if (command_since_ > 0 && MonotonicClockMs() - command_since_ < kCommandQuietMs)
        return;
    if (redraw_)
        DrawFrame(run_);
    else
        PrintStepLines(run_);
}

void TerminalLine::TakeOff(int fd, TerminalUse use)
{
    if (!Shares(fd))
        return;
    std::lock_guard<std::mutex> hold(lock_);
    if (use == TerminalUse::kCommand)
        command_since_ = MonotonicClockMs();
    else
        ++held_;
    if (!finished_)
        Clear();
}

void TerminalLine::PutBack(int fd, TerminalUse use, LineEnd end)
{
    if (!Shares(fd))
        return;
    // What the scope printed is on the terminal before the line may come back.
    if (fd == STDOUT_FILENO)
        fflush(stdout);
    std::lock_guard<std::mutex> hold(lock_);
    if (use == TerminalUse::kCommand)
        command_since_ = 0;
    else
        --held_;
    if (end != LineEnd::kAsItWas)
        line_start_ = end == LineEnd::kEnded;
}

void TerminalLine::Finish()
{
    RunProgress run;
    ReadRunProgress(&run, true);
    if (stdout_shared_)
        fflush(stdout);
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_)
        return;
    finished_ = true;
    if (!run.begun || !run.ended)
        return;
    if (redraw_)
        Clear();
    else
        PrintStepLines(run);
    if (!line_start_)
        WriteNeeded("\n");
    WriteNeeded(SummaryLine(run) + "\n");
}

// The line of this process, kept to its end: a scope of terminal output
// that began before the line ended still calls its hooks.
TerminalLine* g_line = nullptr;
bool g_line_running = false;
std::thread g_thread;
std::mutex g_thread_lock;
std::condition_variable g_wake;
bool g_stopping = false;

void TakeOffHook(int fd, TerminalUse use)
{
    g_line->TakeOff(fd, use);
}

void PutBackHook(int fd, TerminalUse use, LineEnd end)
{
    g_line->PutBack(fd, use, end);
}

const TerminalOutputHooks kHooks = {TakeOffHook, PutBackHook};

void DrawUntilStopped()
{
    BlockStopSignals();
    std::unique_lock<std::mutex> hold(g_thread_lock);
    while (!g_stopping) {
        g_wake.wait_for(hold, std::chrono::milliseconds(kTickMs));
        if (g_stopping)
            break;
        hold.unlock();
        g_line->Tick();
        hold.lock();
    }
}

void StartLine(int fd, const char* term)
{
    // Every line started stays, for a scope that still holds its hooks.
    static std::vector<std::unique_ptr<TerminalLine>> lines;
    if (g_line_running)
        return;
    lines.emplace_back(new TerminalLine(fd, CanRedraw(term)));
    g_line = lines.back().get();
    g_line_running = true;
    g_stopping = false;
    SetTerminalOutputHooks(&kHooks);
}

}  // namespace

void StartProgressLine()
{
    if (!isatty(STDERR_FILENO))
        return;
    StartLine(STDERR_FILENO, getenv("TERM"));
    if (!g_line_running)
        return;
    // The thread starts with the stop signals blocked, so that none ever
    // lands on it, not even before its first instruction.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    BlockStopSignals();
    g_thread = std::thread(DrawUntilStopped);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

void EndProgressLine()
{
    if (!g_line_running)
        return;
    if (g_thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(g_thread_lock);
            g_stopping = true;
        }
        g_wake.notify_all();
        g_thread.join();
    }
    g_line->Finish();
    SetTerminalOutputHooks(nullptr);
    g_line_running = false;
}

void StartProgressLineForTest(int fd, const char* term)
{
    StartLine(fd, term);
}

void DrawProgressLineNow()
{
    if (g_line_running)
        g_line->Tick();
}
