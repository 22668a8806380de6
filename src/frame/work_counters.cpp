/*
 * Holds the step's shared counters and the single current activity. An ActivityScope swaps its
 * activity in under the lock, keeps the one it replaced and restores it when it ends, so nested
 * scopes unwind like a stack.
 */
#include "frame/work_counters.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/monotonic_clock.h"

WorkCounters g_work;

namespace {

// Set and cleared once per command, wait or hashed range, never inside a
// loop: a lock is cheap enough there.
std::mutex g_activity_lock;
Activity g_activity;

}  // namespace

void ResetStepWork()
{
    g_work.bytes_copied.store(0, std::memory_order_relaxed);
    g_work.files_walked.store(0, std::memory_order_relaxed);
    g_work.bytes_hashed.store(0, std::memory_order_relaxed);
}

ActivityScope::ActivityScope(ActivityKind kind, const char* what, int64_t limit_ms, int64_t size,
                             const char* input)
{
    Activity now;
    now.kind = kind;
    // snprintf with "%s" cuts the text to the field and always ends it with a NUL.
    snprintf(now.what, sizeof now.what, "%s", what != nullptr ? what : "");
    snprintf(now.input, sizeof now.input, "%s", input != nullptr ? input : "");
    now.started_ms = MonotonicClockMs();
    now.limit_ms = limit_ms;
    now.size = size;
    // A new hashed range counts its bytes from zero, so the progress shown is of this range alone.
    if (kind == ActivityKind::kHashing)
        g_work.bytes_hashed.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(g_activity_lock);
    outer_ = g_activity;
    g_activity = now;
}

ActivityScope::~ActivityScope()
{
    std::lock_guard<std::mutex> hold(g_activity_lock);
    g_activity = outer_;
}

Activity CurrentActivity()
{
    std::lock_guard<std::mutex> hold(g_activity_lock);
    return g_activity;
}

