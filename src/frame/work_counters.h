#ifndef LOGTRAWLER_FRAME_WORK_COUNTERS_H
#define LOGTRAWLER_FRAME_WORK_COUNTERS_H

// What the long work of the running step has done so far, for the status
// line a terminal shows (tools/progress_line). The copy, walk and hash loops
// bump a counter once per piece and never wait for the reader, which looks
// at its own pace; a wait for a service or a command says what it waits
// for and how long it may take.

#include <atomic>
#include <cstdint>

#include "platform/monotonic_clock.h"

struct WorkCounters {
    // The step's: back to 0 when a step starts (record/run_record).
    std::atomic<int64_t> bytes_copied{0};  // by whole copies and tail copies
    std::atomic<int64_t> files_walked{0};  // regular files met by folder walks
    // The range being hashed in the process: bytes done of its size.
    std::atomic<int64_t> bytes_hashed{0};
};
extern WorkCounters g_work;

// Relaxed: each counter is read on its own, and only ever shown.
inline void CountBytesCopied(int64_t bytes)
{
    g_work.bytes_copied.fetch_add(bytes, std::memory_order_relaxed);
}
inline void CountFileWalked()
{
    g_work.files_walked.fetch_add(1, std::memory_order_relaxed);
}
inline void CountBytesHashed(int64_t bytes)
{
    g_work.bytes_hashed.fetch_add(bytes, std::memory_order_relaxed);
}

// Back to nothing done, as a step starts.
void ResetStepWork();

// One wait of the step that is worth a line of its own.
enum class ActivityKind { kNone, kCommand, kServiceWait, kHashing };

constexpr int kActivityTextSize = 160;

struct Activity {
    ActivityKind kind = ActivityKind::kNone;
    char what[kActivityTextSize] = {};   // the command's program, the service's queue
    char input[kActivityTextSize] = {};  // the file or device a command reads whole
    int64_t started_ms = 0;             // MonotonicClockMs
    int64_t limit_ms = 0;               // how long it may take; 0: no limit
    int64_t size = -1;                  // bytes of its input or range; -1: not known
};

// Marks an activity for as long as the scope lasts; the one it was inside
// of comes back when it ends. The texts are cut to fit; null is none.
class ActivityScope {
public:
    ActivityScope(ActivityKind kind, const char* what, int64_t limit_ms, int64_t size = -1,
                  const char* input = nullptr);
    ~ActivityScope();
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    Activity outer_;
};

// The activity going on now (kind kNone when there is none).
Activity CurrentActivity();

#endif
