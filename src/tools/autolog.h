#ifndef LOGTRAWLER_TOOLS_AUTOLOG_H
#define LOGTRAWLER_TOOLS_AUTOLOG_H

// The autolog tool: a task that runs one collection cycle into the same
// output folder for every tick of a periodic timer, mirrors the unit's
// rotation of the PAS debug logs on the stick, and ends when the stick goes,
// fills, or the utility is told to stop.

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "frame/cmdline.h"
#include "platform/message_center.h"

// Messages of the task's queue "AutoLogQ", both sent as "AUTO_LOG_TIMER".
constexpr int AUTO_LOG_TIMEOUT = 273;
constexpr int AUTO_LOG_TERMINATE = 546;
extern const char kAutoLogQueue[];

// Period of the timer, in seconds.
constexpr int kAutoLogDefaultInterval = 30;
constexpr int kAutoLogMinInterval = 5;
constexpr int kAutoLogMaxInterval = 120;

// Messages posted to "AutoLogQ" by the timer handler or the error callback
// that the task has not finished yet. Every change is made under g_mutex;
// the bound checks read it without the lock.
extern pthread_mutex_t g_mutex;
extern std::atomic<uint32_t> timeout_msg_count;
// Set to 1, never back, when the run is to end: the task ends at its next
// message and a running cycle stops at its next stop point.
extern std::atomic<char> g_AutoLog_Terminate;
// Logged by the error callback; when non-zero the callback asks nothing of
// the queue. Nothing in the utility sets it.
extern char g_term_send;

// The tool's arguments: an optional period (a number, held to 5..120,
// default 30; text that is no number is left for the root) and an optional
// USB root (null when none).
void ReadAutoLogArguments(CmdLineParam* cursor, int& interval, char*& root);

// Runs the task on `folder` until the run ends; the process ends inside.
[[noreturn]] void AutoLogTask(const char* folder);

// The timer's handler: posts AUTO_LOG_TIMEOUT unless two messages are
// already outstanding. The argument is not used.
void AutoLogTimeoutSignalHandler(void* unused);

// The I/O error policy's callback: sets g_AutoLog_Terminate and posts
// AUTO_LOG_TERMINATE unless a waiting message will wake the task anyway.
// 0 when it posted, else -1.
int AutoLogErrorCallback(int unused);

// Discards what an earlier run left in "AutoLogQ".
void DrainAutoLogQueue();

// Takes the task's messages from `receiver` and acts on each until the run
// is to end: AUTO_LOG_TERMINATE, any message while g_AutoLog_Terminate is
// set, a stop asked for (platform/stop_signal; it ends the wait at once), or
// a receiver whose receives keep failing (logged once). Lets the I/O error
// policy's int pass.
void RunAutoLogReceiveLoop(McHandle receiver, const char* folder);

// Sends SIGTERM to every command started in the background, logging each.
void TerminateBackgroundCommands();

// One collection cycle into `folder`. The first one copies everything once
// and starts the background commands; later ones refresh what changed.
void RunAutoLogCycle(const char* folder);

// Repeats on the stick's copies in `folder`/keldlogs the move announced by a
// rotation notification received into `message`.
void MirrorPasDebugLogRotation(const char* folder, const void* message);

// Back to the state of a run that has not started: the globals above, the
// cycle's flags, the mirror's overflow index. For tests and benchmarks.
void ResetAutoLogRun();
void ResetAutoLogCycle();
void ResetPasDebugLogMirror();

#endif
