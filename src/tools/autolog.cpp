#include "tools/autolog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "collectors/pas_notify.h"
#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "platform/monotonic_clock.h"
#include "platform/qx_timer.h"
#include "platform/stop_signal.h"
#include "record/run_record.h"
#include "tools/tool_run.h"
#include "tools/tools.h"
#include "transfer/command.h"

const char kAutoLogQueue[] = "AutoLogQ";

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uint32_t> timeout_msg_count{0};
std::atomic<char> g_AutoLog_Terminate{0};
char g_term_send = 0;

namespace {

constexpr char kTimerSource[] = "AUTO_LOG_TIMER";
constexpr uint32_t kTimerTag = 0x1234;
constexpr unsigned kMessageCapacity = 4095;
constexpr useconds_t kDrainPauseUs = 10000;
// A blocking receive that fails this often in a row will not recover: the
// run ends instead of spinning on it.
constexpr int kReceiveAttempts = 3;
constexpr int kReceiveSliceMs = 3600 * 1000;

int g_interval = kAutoLogDefaultInterval;

void CountPostedMessage()
{
    pthread_mutex_lock(&g_mutex);
    ++timeout_msg_count;
    pthread_mutex_unlock(&g_mutex);
}

// Posts one message to the task's queue through a sender of its own and
// counts it. 0 when sent; -1 when the send failed (logged with the name of
// the message); -2 when no sender could be opened.
int PostCountedMessage(int id, const char* name)
{
    McHandle sender = McOpenSender(kAutoLogQueue);
    if (sender == nullptr)
        return -2;
    int result = 0;
    if (McSend(sender, kTimerSource, id, nullptr, 0) != 0) {
        UtilLog("Unable to send %s message, errno = %s\n", name, strerror(errno));
        result = -1;
    } else {
        CountPostedMessage();
    }
    McClose(sender);
    return result;
}

// A stop asked for ends the run the way AUTO_LOG_TERMINATE does, noted as
// the run's ending for its record.
bool EndsOnStop()
{
    if (!StopRequested())
        return false;
    NoteRunEnding(RunEnding::kStoppedBySignal, StopSignalNumber());
    g_AutoLog_Terminate = 1;
    return true;
}

// The task's wait for its next message: without an end but for a stop,
// which ends it at once (the receive is asked again after each hour only to
// keep it a wait that a stop can end). 0 when a message was taken.
int ReceiveNext(McHandle receiver, char* source, int* id, char (&message)[kMessageCapacity])
{
    int rc;
    do
        rc = McReceiveTimed(receiver, source, id, sizeof message, message, kReceiveSliceMs);
    while (rc != 0 && errno == ETIMEDOUT && !StopRequested());
    return rc;
}

// The run's end, whatever ended it: the timer posts no more, and no command
// it started outlives the utility.
[[noreturn]] void EndAutoLogRun(QX_TimerHandle timer, McHandle receiver, const char* line,
                                int status)
{
    UtilLog("%s", line);
    const QX_TimerParam stop_first = {0, 0, 0};
    const QX_TimerParam stop_second = {kTimerTag, 0, 0};
    QX_TimerSetTime(timer, &stop_first, &stop_second);
    McClose(receiver);
    {
        // They share the utility's standard error: whatever they say as they
        // end comes on a terminal line of its own, never after a status line.
        TerminalOutput ending(STDERR_FILENO);
        TerminateBackgroundCommands();
    }
    if (status != 0)
        EndRunOnFullStick(nullptr);
    // Ended by the stick going, a stop or a receiver that failed: the notes
    // made on the way say which.
    FinishRunRecord(RunEnding::kAbnormal, status);
    // The VIN thread may still be waiting: the process ends without the
    // destructors of globals it could still use. Standard output carries
    // the log once the stick has gone.
    fflush(nullptr);
    _exit(status);
}

int AutoLogRun(CmdLineParam* cursor)
{
    char* root = nullptr;
    ReadAutoLogArguments(cursor, g_interval, root);
    char folder[256] = {};
    if (SelectOutputFolder(root, "autolog", folder) != 0 || CreateFolder(folder) != 0) {
        UtilLog("%d = AutoLog() -\n", -1);
        return -1;
    }
    BeginRunRecord("autolog", folder, "logtrawler.autolog.log");
    RecordPeriod(g_interval);
    SetLogFileName(folder, "logtrawler.autolog.log");
    UtilLog("AutoLog() +\n");
    UtilLog("g_interval = %d\n", g_interval);
    if (root != nullptr)
        UtilLog("USB Mount Path - %s \n ", root);
    AutoLogTask(folder);
}

}  // namespace

void ReadAutoLogArguments(CmdLineParam* cursor, int& interval, char*& root)
{
    int number = 0;
    if (cursor->GetNextNumber(number) == 0)
        interval = std::clamp(number, kAutoLogMinInterval, kAutoLogMaxInterval);
    else
        interval = kAutoLogDefaultInterval;
    cursor->GetNextParam(root);
}

int AutoLog(CmdLineParam* cursor)
{
    return RunTool(AutoLogRun, cursor, "Abnormal Terminaltion\n");
}

void AutoLogTask(const char* folder)
{
    UtilLog("AutoLogTask() +\n");
    QX_TimerParam first = {};
    first.value = static_cast<uint32_t>(g_interval);
    QX_TimerParam second = {};
    second.value = kTimerTag;
    second.interval = static_cast<uint32_t>(g_interval);
    QX_TimerHandle timer =
        QX_TimerCreate(&first, &second, kQX_TimerThread, AutoLogTimeoutSignalHandler);
    McHandle receiver = nullptr;
    try {
        DrainAutoLogQueue();
        SubscribePasDebugLogRotate(kAutoLogQueue);
        // The first cycle starts now rather than one period later.
        AutoLogTimeoutSignalHandler(nullptr);
        SetIOErrorCallback(AutoLogErrorCallback);
        receiver = McOpenReceiver(kAutoLogQueue);
        if (receiver == nullptr)
            UtilLog("Unable to open the AutoLogQ receiver, errno = %s\n", strerror(errno));
        else
            RunAutoLogReceiveLoop(receiver, folder);
    } catch (int) {
        EndAutoLogRun(timer, receiver, "Abnormal Terminaltion\n", 1);
    }
    EndAutoLogRun(timer, receiver, "Ending\n", 0);
}

void RunAutoLogReceiveLoop(McHandle receiver, const char* folder)
{
    char source[kMcSourceSize] = {};
    char message[kMessageCapacity] = {};
    int failures = 0;
    for (;;) {
        if (EndsOnStop())
            return;
        UtilLog("Before Queue call\n");
        int id = 0;
        if (ReceiveNext(receiver, source, &id, message) != 0) {
            if (EndsOnStop())
                return;
            if (++failures < kReceiveAttempts)
                continue;
            UtilLog("Unable to receive from AutoLogQ, errno = %s\n", strerror(errno));
            return;
        }
        failures = 0;
        UtilLog("Inside McReceive call\n");
        if (g_AutoLog_Terminate.load() != 0)
            return;
        switch (id) {
        case AUTO_LOG_TIMEOUT:
            RunAutoLogCycle(folder);
            break;
        case AUTO_LOG_TERMINATE:
            return;
        case PAS_DEBUG_LOG_ROTATE:
            MirrorPasDebugLogRotation(folder, message);
            break;
        default:
            UtilLog("Unknown message [%d]\n", id);
        }
    }
}

void AutoLogTimeoutSignalHandler(void*)
{
    // One cycle running and one waiting are enough: a slow cycle must not
    // pile up ticks.
    if (timeout_msg_count.load() > 1) {
        UtilLog("Timeout messages already in queue. Ignoring this timeout\n");
        UtilLog("AutoLogTimeoutSignalHandler -. \n");
        return;
    }
    PostCountedMessage(AUTO_LOG_TIMEOUT, "AUTO_LOG_TIMEOUT");
}

int AutoLogErrorCallback(int)
{
    UtilLog("AutoLogErrorCallback +\n");
    UtilLog("g_term_send = %d\n", g_term_send);
    g_AutoLog_Terminate = 1;
    UtilLog("g_AutoLog_Terminate = %d\n", 1);
    if (g_term_send != 0)
        return -1;
    if (timeout_msg_count.load() > 1) {
        // A message already waiting wakes the task, which then sees the flag.
        UtilLog("Timeout messages already in queue. Ignoring this timeout\n");
        UtilLog("AutoLogErrorCallback -\n");
        return -1;
    }
    const int result = PostCountedMessage(AUTO_LOG_TERMINATE, "AUTO_LOG_TERMINATE") == 0 ? 0 : -1;
    UtilLog("AutoLogErrorCallback -\n");
    return result;
}

void DrainAutoLogQueue()
{
    McHandle receiver = McOpenReceiverNotBlocked(kAutoLogQueue);
    char source[kMcSourceSize] = {};
    char message[kMessageCapacity] = {};
    int id = 0;
    UtilLog("Before Queue call\n");
    while (McReceive(receiver, source, &id, sizeof message, message) == 0) {
        usleep(kDrainPauseUs);
        UtilLog("Before Queue call\n");
    }
    UtilLog("Inside McReceive call\n");
    McClose(receiver);
}

void TerminateBackgroundCommands()
{
    // One line for every command, whichever it is; neither line ends one.
    // Each command leads a process group of its own: the signal reaches
    // what it started as well (the sleep of a shell loop, say).
    for (int id : pid) {
        if (kill(-id, SIGTERM) != 0)
            UtilLog("Terminating the sloginfo process failed: %s", strerror(errno));
        else
            UtilLog("Successfully terminated %u", static_cast<unsigned>(id));
    }
    // They are gone before the run's record is written: a command still
    // writing would change a file after its digest was taken.
    const long long deadline = MonotonicClockMs() + kCommandGraceMs;
    for (int id : pid) {
        if (!ReapCommandGroup(id, deadline))
            UtilLog("Process %u did not end, killed\n", static_cast<unsigned>(id));
    }
}

void ResetAutoLogRun()
{
    timeout_msg_count = 0;
    g_AutoLog_Terminate = 0;
    g_term_send = 0;
    g_interval = kAutoLogDefaultInterval;
    ResetAutoLogCycle();
    ResetPasDebugLogMirror();
}
