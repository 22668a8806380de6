// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_THREAD_ABORT_H
#define LOGTRAWLER_PLATFORM_THREAD_ABORT_H

#include <pthread.h>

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

#endif
