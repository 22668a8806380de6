// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_THREAD_ABORT_H
#define LOGTRAWLER_PLATFORM_THREAD_ABORT_H

#include <pthread.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LT_HAS_ASAN 1
#endif
#endif
#ifndef LT_HAS_ASAN
#define LT_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || LT_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

// A thread that can be ended from outside wherever it waits, standing in for
// the unit's pthread_abort. The thread detaches itself when its function
// returns (or when it is aborted), so nobody joins it.
struct AbortableThread {
    pthread_t id{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool running = false;
    void* (*fn)(void*) = nullptr;
    void* arg = nullptr;
};

// Starts `fn(arg)` on a new thread with default attributes. Returns 0 or the
// pthread_create error.
int ThreadStart(AbortableThread* t, void* (*fn)(void*), void* arg);

// Ends the thread at its next cancellation point (every blocking wait is
// one). Returns 0 when the thread was still running and has been told to end,
// ESRCH when it had already finished: a finished thread is never touched.
int ThreadAbort(AbortableThread* t);

// True until the thread's function has returned or the thread was aborted.
bool ThreadRunning(AbortableThread* t);

// Holds off an abort of the calling thread while it owns descriptors or
// memory that an unwind would leave behind. A waiting call that holds nothing
// lets the abort in for the span of its wait with Resume(), then Defer()s it
// again; the caller's own setting is back when the object goes.
class AbortDeferral {
public:
    AbortDeferral() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller_); }
    ~AbortDeferral() { pthread_setcancelstate(caller_, nullptr); }
    AbortDeferral(const AbortDeferral&) = delete;
    AbortDeferral& operator=(const AbortDeferral&) = delete;

    void Resume()
    {
        ClearStackPoison();
        pthread_setcancelstate(caller_, nullptr);
    }
    void Defer() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); }

private:
    // An abort unwinds the stack behind AddressSanitizer's back, leaving the
    // guard zones of the frames it ends marked; the code that runs next on
    // that stack would be reported as overflowing. Clearing them before the
    // wait is what the sanitizer does itself before a throw.
    static void ClearStackPoison()
    {
#if defined(__SANITIZE_ADDRESS__) || LT_HAS_ASAN
        __asan_handle_no_return();
#endif
    }

    int caller_ = PTHREAD_CANCEL_ENABLE;
};

#endif
