// The autolog task's pieces: its arguments, the queue "AutoLogQ" with the
// timer handler, the error callback, the drain and the receive loop, the
// stop signals, and the run's end.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/pas_notify.h"
#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "platform/notification.h"
#include "platform/stop_signal.h"
#include "support/unit_env.h"
#include "tools/autolog.h"
#include "tools/tools.h"
#include "transfer/command.h"

namespace {

using lt_test::ReadFile;

// The id and source of one message; the payload is not kept.
struct Queued {
    int id;
    std::string source;
};

// Takes every message waiting on `queue`.
std::vector<Queued> TakeAll(const char* queue)
{
    std::vector<Queued> taken;
    McHandle receiver = McOpenReceiverNotBlocked(queue);
    char source[kMcSourceSize] = {};
    char message[4095] = {};
    int id = 0;
    // On a receiver that does not block, McReceive returns non-zero once nothing waits, which ends
    // the loop; every message taken is gone from the queue afterwards.
    while (McReceive(receiver, source, &id, sizeof message, message) == 0)
        taken.push_back({id, source});
    McClose(receiver);
    return taken;
}

std::vector<int> Ids(const std::vector<Queued>& messages)
{
    std::vector<int> ids;
    for (const Queued& m : messages)
        ids.push_back(m.id);
    return ids;
}

void Post(int id, const void* payload = nullptr, unsigned length = 0)
{
    // ASSERT_EQ in a void helper returns only from Post, and the calling test goes on.
    ASSERT_EQ(McSendOnce(kAutoLogQueue, "test", id, payload, length), 0);
}

// A file where the queue's folder would be: the queue cannot be opened.
void BreakAutoLogQueue()
{
    // Queues live as folders under /tmp/qxmc; a plain file named AutoLogQ makes opening it fail,
    // with errno "Not a directory" as the later logs show.
    lt_test::RemoveTree("/tmp/qxmc");
    lt_test::MakeDirs("/tmp/qxmc");
    lt_test::WriteFile("/tmp/qxmc/AutoLogQ", "not a queue");
}

class AutoLogTaskTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        ResetAutoLogRun();
        // pid holds the ids of background commands Command_Execute starts; clearing it at both
        // ends keeps one test's children out of another's TerminateBackgroundCommands.
        pid.clear();
        SetLogFileName("/fs", "autolog.log");
    }
    void TearDown() override { pid.clear(); }

    static std::string Log() { return ReadFile("/fs/autolog.log"); }
    static void ClearLog() { lt_test::WriteFile("/fs/autolog.log", ""); }
};

// --- arguments -------------------------------------------------------------

struct ArgumentCase {
    std::vector<const char*> args;  // after the tool name
    int interval;
    const char* root;  // null: none
};

TEST_F(AutoLogTaskTest, ThePeriodIsHeldToFiveToOneHundredTwentyAndTextIsTakenAsTheRoot)
{
    // Numbers below 5 or above 120 are held to the bound, "7.9" keeps its whole part, an empty
    // argument gives 5, and an argument starting with "/" is the root, with the period left at 30.
    const ArgumentCase cases[] = {
        {{}, 30, nullptr},
        {{"3"}, 5, nullptr},
        {{"500"}, 120, nullptr},
        {{"7.9"}, 7, nullptr},
        {{"5"}, 5, nullptr},
        {{"120"}, 120, nullptr},
        {{""}, 5, nullptr},
        {{"/fs/usb1"}, 30, "/fs/usb1"},
        {{"60", "/fs/usb1"}, 60, "/fs/usb1"},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("logtrawler")};
        for (const char* arg : c.args)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        const std::string trace = c.args.empty() ? "(none)" : "\"" + std::string(c.args[0]) + "\"";
        SCOPED_TRACE(trace + (c.args.size() > 1 ? " \"" + std::string(c.args[1]) + "\"" : ""));
        // The count leaves out the closing null; the cursor starts after the tool name at argv[0].
        CmdLineParam cursor(static_cast<int>(argv.size()) - 1, argv.data());
        int interval = -1;
        // Start values the call must overwrite: root is non-null so the cases that expect null
        // show it was cleared.
        char* root = reinterpret_cast<char*>(1);
        ReadAutoLogArguments(&cursor, interval, root);
        EXPECT_EQ(interval, c.interval);
        if (c.root == nullptr)
            EXPECT_EQ(root, nullptr);
        else
            EXPECT_STREQ(root, c.root);
    }
}

std::string OnlyAutoLogFolder(const std::string& stick)
{
    std::vector<std::string> found;
    for (const std::string& name : lt_test::ListDir(stick)) {
        if (name.compare(0, 8, "autolog_") == 0)
            found.push_back(stick + "/" + name);
    }
    // Empty when there is no "autolog_" folder or more than one.
    return found.size() == 1 ? found[0] : "";
}

// With the run already ending, the task's own first tick ends it: the whole
// entry is seen without a cycle.
TEST_F(AutoLogTaskTest, TheEntryLogsThePeriodAndRootThenTheTaskStartsAndEnds)
{
    // The registry is needed for the subscription checked at the end.
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    Post(AUTO_LOG_TERMINATE);  // left by an earlier run
    Post(5);
    // Set before entry, so the first message the loop takes, the task's own tick, ends the run.
    g_AutoLog_Terminate = 1;
    char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>("autolog"),
                    const_cast<char*>("60"), const_cast<char*>("/fs/usb0"), nullptr};
    CmdLineParam cursor(4, argv);
    char* tool = nullptr;
    // Takes "autolog" off the cursor, so AutoLog reads "60" and then the root.
    cursor.GetNextParam(tool);
    // AutoLog ends the process with code 0 when the run ends, so it runs in a death-test child;
    // the files it wrote stay for the checks after.
    EXPECT_EXIT(AutoLog(&cursor), ::testing::ExitedWithCode(0), "");

    const std::string folder = OnlyAutoLogFolder("/fs/usb0");
    ASSERT_NE(folder, "");
    // Three "Before Queue call" lines drain the two stale messages; then the subscription and the
    // error callback are set, and one round of the loop, on the tick, ends with "Ending".
    EXPECT_EQ(ReadFile(folder + "/logtrawler.autolog.log"),
              "AutoLog() +\n"
              "g_interval = 60\n"
              "USB Mount Path - /fs/usb0 \n"
              " AutoLogTask() +\n"
              "Before Queue call\n"
              "Before Queue call\n"
              "Before Queue call\n"
              "Inside McReceive call\n"
              "PasDbg/RotateLog notification Subscribed. \n"
              "SetIOErrorCallback +\n"
              "SetIOErrorCallback -\n"
              "Before Queue call\n"
              "Inside McReceive call\n"
              "Ending\n");
    // The subscription is a file under the service's folder, with the topic's "/" written as
    // "%2F".
    EXPECT_TRUE(lt_test::Exists("/tmp/qxmc/QX_NPPService/subscriptions/PasDbg%2FRotateLog/AutoLogQ"));
    EXPECT_TRUE(TakeAll(kAutoLogQueue).empty());
}

TEST_F(AutoLogTaskTest, WithoutAnOutputFolderTheEntryReturnsMinusOne)
{
    char* argv[] = {const_cast<char*>("autolog"), const_cast<char*>("7"),
                    const_cast<char*>("/fs/nowhere"), nullptr};
    CmdLineParam cursor(3, argv);
    // An empty log name sends the log to standard output, which is captured here.
    SetLogFileName("", "");
    int result = 0;
    const std::string out = lt_test::CaptureStdout([&] { result = AutoLog(&cursor); });
    EXPECT_EQ(result, -1);
    const std::string tail = "-1 = AutoLog() -\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // Without a folder the task is never started.
    EXPECT_EQ(out.find("AutoLogTask"), std::string::npos);
}

// --- the timer handler and the bound of two messages -----------------------

TEST_F(AutoLogTaskTest, TheHandlerKeepsAtMostTwoMessagesOutstanding)
{
    AutoLogTimeoutSignalHandler(nullptr);
    AutoLogTimeoutSignalHandler(nullptr);
    EXPECT_EQ(Log(), "");
    // The first two calls sent their message and logged nothing; the third finds two outstanding
    // and logs the refusal.
    AutoLogTimeoutSignalHandler(nullptr);
    EXPECT_EQ(Log(),
              "Timeout messages already in queue. Ignoring this timeout\n"
              "AutoLogTimeoutSignalHandler -. \n");
    EXPECT_EQ(timeout_msg_count.load(), 2u);

    // A finished cycle makes room for one more.
    g_AutoLog_Terminate = 1;
    // The cycle, here with the run already ending, still lowers the count by one.
    RunAutoLogCycle("/fs/usb0");
    EXPECT_EQ(timeout_msg_count.load(), 1u);
    AutoLogTimeoutSignalHandler(nullptr);
    EXPECT_EQ(timeout_msg_count.load(), 2u);

    // The cycle took no message off the queue: all three sent are there, each with the timer's
    // source.
    const std::vector<Queued> queued = TakeAll(kAutoLogQueue);
    EXPECT_EQ(Ids(queued), (std::vector<int>{AUTO_LOG_TIMEOUT, AUTO_LOG_TIMEOUT, AUTO_LOG_TIMEOUT}));
    for (const Queued& m : queued)
        EXPECT_EQ(m.source, "AUTO_LOG_TIMER");
}

TEST_F(AutoLogTaskTest, TheHandlerWithoutAQueueReturnsSilently)
{
    BreakAutoLogQueue();
    AutoLogTimeoutSignalHandler(nullptr);
    EXPECT_EQ(Log(), "");
    // The count only goes up when a message was sent.
    EXPECT_EQ(timeout_msg_count.load(), 0u);
}

// --- the error callback -----------------------------------------------------

struct CallbackCase {
    const char* name;
    // g_term_send before the call.
    char term_send;
    // timeout_msg_count before the call.
    uint32_t outstanding;
    bool broken_queue;
    int result;
    const char* log;
    // Ids expected on the queue afterwards.
    std::vector<int> posted;
};

TEST_F(AutoLogTaskTest, TheCallbackSetsTheFlagAndPostsTheEndUnlessAMessageWillWakeTheTask)
{
    // Below two outstanding the end message is posted and 0 returned; two outstanding is refused
    // like a timeout and gives -1; g_term_send set gives -1 with no post and no closing line; a
    // broken queue gives -1 with nothing posted.
    const CallbackCase cases[] = {
        {"posts", 0, 1, false, 0,
         "AutoLogErrorCallback +\ng_term_send = 0\ng_AutoLog_Terminate = 1\n"
         "AutoLogErrorCallback -\n",
         {AUTO_LOG_TERMINATE}},
        {"two outstanding", 0, 2, false, -1,
         "AutoLogErrorCallback +\ng_term_send = 0\ng_AutoLog_Terminate = 1\n"
         "Timeout messages already in queue. Ignoring this timeout\nAutoLogErrorCallback -\n",
         {}},
        {"g_term_send set", 1, 0, false, -1,
         "AutoLogErrorCallback +\ng_term_send = 1\ng_AutoLog_Terminate = 1\n", {}},
        {"no sender", 0, 0, true, -1,
         "AutoLogErrorCallback +\ng_term_send = 0\ng_AutoLog_Terminate = 1\n"
         "AutoLogErrorCallback -\n",
         {}},
    };
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh unit, since the broken-queue case spoils the queue folder
        // for any case after it.
        lt_test::ResetUnit();
        SetLogFileName("/fs", "autolog.log");
        ResetAutoLogRun();
        g_term_send = c.term_send;
        timeout_msg_count = c.outstanding;
        if (c.broken_queue)
            BreakAutoLogQueue();
        EXPECT_EQ(AutoLogErrorCallback(0), c.result);
        // The flag is set in every case, whether or not a message goes out.
        EXPECT_EQ(g_AutoLog_Terminate.load(), 1);
        EXPECT_EQ(Log(), c.log);
        // The count rises only for a message actually posted.
        EXPECT_EQ(timeout_msg_count.load(), c.outstanding + c.posted.size());
        if (!c.broken_queue) {
            const std::vector<Queued> queued = TakeAll(kAutoLogQueue);
            EXPECT_EQ(Ids(queued), c.posted);
            for (const Queued& m : queued)
                EXPECT_EQ(m.source, "AUTO_LOG_TIMER");
        }
    }
}

// --- the drain and the receive loop -----------------------------------------

TEST_F(AutoLogTaskTest, TheDrainDiscardsWhatAnEarlierRunLeft)
{
    Post(AUTO_LOG_TIMEOUT);
    Post(AUTO_LOG_TERMINATE);
    Post(PAS_DEBUG_LOG_ROTATE);
    // Three messages give four "Before Queue call" lines, one more than were taken, and a single
    // "Inside McReceive call".
    DrainAutoLogQueue();
    EXPECT_EQ(Log(),
              "Before Queue call\nBefore Queue call\nBefore Queue call\nBefore Queue call\n"
              "Inside McReceive call\n");
    EXPECT_TRUE(TakeAll(kAutoLogQueue).empty());
}

TEST_F(AutoLogTaskTest, TheLoopDropsUnknownMessagesAndEndsAtTheTerminateMessage)
{
    Post(5);
    Post(PAS_DEBUG_LOG_ROTATE, "short", 5);
    Post(AUTO_LOG_TERMINATE);
    Post(AUTO_LOG_TIMEOUT);
    // A receiver that blocks, as the task uses: the loop must end on the terminate message or it
    // would wait.
    McHandle receiver = McOpenReceiver(kAutoLogQueue);
    RunAutoLogReceiveLoop(receiver, "/fs/usb0");
    McClose(receiver);
    // Each message taken gives a "Before Queue call" and "Inside McReceive call" pair; id 5 is
    // logged as unknown and the five-byte rotation is refused; the terminate message ends the loop
    // with no line of its own.
    EXPECT_EQ(Log(),
              "Before Queue call\nInside McReceive call\nUnknown message [5]\n"
              "Before Queue call\nInside McReceive call\nInvalid rotation notification\n"
              "Before Queue call\nInside McReceive call\n");
    // The loop stopped at terminate, leaving the timeout after it.
    EXPECT_EQ(Ids(TakeAll(kAutoLogQueue)), std::vector<int>{AUTO_LOG_TIMEOUT});
}

TEST_F(AutoLogTaskTest, OnceTheRunIsEndingAnyMessageEndsTheLoop)
{
    Post(AUTO_LOG_TIMEOUT);
    Post(AUTO_LOG_TIMEOUT);
    // With the flag set, even a timeout ends the loop on receipt.
    g_AutoLog_Terminate = 1;
    McHandle receiver = McOpenReceiver(kAutoLogQueue);
    RunAutoLogReceiveLoop(receiver, "/fs/usb0");
    McClose(receiver);
    EXPECT_EQ(Log(), "Before Queue call\nInside McReceive call\n");
    EXPECT_EQ(TakeAll(kAutoLogQueue).size(), 1u);
}

TEST_F(AutoLogTaskTest, ReceivesThatKeepFailingEndTheLoopWithOneLine)
{
    McHandle receiver = McOpenReceiver(kAutoLogQueue);
    ASSERT_NE(receiver, nullptr);
    // The queue is replaced by a file after the receiver was opened, so each receive fails.
    lt_test::RemoveTree("/tmp/qxmc/AutoLogQ");
    lt_test::WriteFile("/tmp/qxmc/AutoLogQ", "not a queue");
    RunAutoLogReceiveLoop(receiver, "/fs/usb0");
    McClose(receiver);
    // Three tries, each with its "Before Queue call", then one line with the errno text, and the
    // loop returns.
    EXPECT_EQ(Log(),
              "Before Queue call\nBefore Queue call\nBefore Queue call\n"
              "Unable to receive from AutoLogQ, errno = Not a directory\n");
}

TEST_F(AutoLogTaskTest, ATaskWhoseReceiverCannotBeOpenedEndsTheRunOnce)
{
    BreakAutoLogQueue();
    lt_test::MakeDirs("/fs/usb0/out");
    // The task exits the process with 0 even when it cannot open its receiver.
    EXPECT_EXIT(AutoLogTask("/fs/usb0/out"), ::testing::ExitedWithCode(0), "");
    const std::string log = Log();
    // The error callback is set before the receiver is opened, and the failure still ends with
    // "Ending".
    const std::string tail =
        "SetIOErrorCallback +\nSetIOErrorCallback -\n"
        "Unable to open the AutoLogQ receiver, errno = Not a directory\n"
        "Ending\n";
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(lt_test::Lines(log).front(), "AutoLogTask() +\n");
}

// --- stopping ----------------------------------------------------------------

// A child of the test that runs until it is signalled.
int StartSleeper()
{
    char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    // Command_Execute returns 1 here and appends the child's id to pid; -1 means nothing was
    // added.
    EXPECT_EQ(Command_Execute("sleep", args, 0, 1, false), 1);
    return pid.empty() ? -1 : pid.back();
}

// True once the child is gone and reaped: no process, no zombie.
bool Reaped(int child)
{
    // Signal 0 only checks that the id exists; a zombie still exists, so ESRCH means the child was
    // reaped as well.
    return kill(child, 0) != 0 && errno == ESRCH;
}

TEST_F(AutoLogTaskTest, EveryBackgroundCommandIsSentSigtermWithItsLineAndReaped)
{
    const int first = StartSleeper();
    const int second = StartSleeper();
    // An id that names no process (above the kernel's largest).
    pid.push_back(4194304 + 1);
    // Each id gets SIGTERM; the log lines have no newline between them, and the id of no process
    // is reported with strerror's text.
    TerminateBackgroundCommands();
    // Both ended on their SIGTERM within the grace: no line of a kill.
    EXPECT_EQ(Log(), "Successfully terminated " + std::to_string(first) +
                         "Successfully terminated " + std::to_string(second) +
                         "Terminating the sloginfo process failed: No such process");
    EXPECT_TRUE(Reaped(first));
    // Both reaped, so the call waits for its children before it returns.
    EXPECT_TRUE(Reaped(second));
}

TEST_F(AutoLogTaskTest, ABackgroundCommandThatIgnoresSigtermIsKilledAfterItsGrace)
{
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>("trap '' TERM; : > /tmp/trapped; while :; do sleep 1; done"),
                    nullptr};
    ASSERT_EQ(Command_Execute("sh", args, 0, 1, false), 1);
    const int stubborn = pid.back();
    // The shell makes the file only after its trap, so waiting for it makes sure SIGTERM arrives
    // while it is ignored.
    while (!lt_test::Exists("/tmp/trapped"))
        usleep(10000);
    TerminateBackgroundCommands();
    // "Successfully terminated" is logged for the SIGTERM sent although the shell lived on, then
    // the kill after the grace.
    EXPECT_EQ(Log(), "Successfully terminated " + std::to_string(stubborn) + "Process " +
                         std::to_string(stubborn) + " did not end, killed\n");
    EXPECT_TRUE(Reaped(stubborn));
}

// The task waits for its next message without an end; a stop signal ends
// the wait at once and the run with it, with the flag that stops a cycle.
TEST_F(AutoLogTaskTest, AStopSignalEndsTheWaitForTheNextMessageAtOnce)
{
    // Each signal runs in its own death-test child, on a fresh unit.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        lt_test::ResetUnit();
        EXPECT_EXIT(
            {
                InstallStopSignals();
                McHandle receiver = McOpenReceiver(kAutoLogQueue);
                std::thread later([signal_number] {
                    // The signal comes 200 ms after the loop begins; the child passes only if the
                    // loop returned within a second of it with the flag set, and _exit skips the
                    // framework's exit handlers.
                    usleep(200000);
                    kill(getpid(), signal_number);
                });
                const auto start = std::chrono::steady_clock::now();
                RunAutoLogReceiveLoop(receiver, "/fs/usb0");
                const auto took = std::chrono::steady_clock::now() - start;
                later.join();
                const bool ended = g_AutoLog_Terminate.load() == 1 &&
                                   took < std::chrono::milliseconds(200 + 1000);
                _exit(ended ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
