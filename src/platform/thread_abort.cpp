#include "platform/thread_abort.h"

#include <cerrno>

namespace {

// Runs on the thread's way out, on a normal return and on the unwind of an
// abort alike. Clearing `running` under the lock before detaching is what lets
// ThreadAbort decide safely: once the flag is clear the id may be reused.
void MarkFinished(AbortableThread* t)
{
    pthread_mutex_lock(&t->lock);
    t->running = false;
    pthread_mutex_unlock(&t->lock);
    pthread_detach(pthread_self());
}

void* Trampoline(void* p)
{
    AbortableThread* t = static_cast<AbortableThread*>(p);
    try {
        t->fn(t->arg);
    } catch (...) {
        // The unwind of an abort (abi::__forced_unwind) carries no object a
        // reference could bind to, hence the catch-all; it must be rethrown.
        MarkFinished(t);
        throw;
    }
    MarkFinished(t);
    return nullptr;
}

}  // namespace

int ThreadStart(AbortableThread* t, void* (*fn)(void*), void* arg)
{
    t->fn = fn;
    t->arg = arg;
    pthread_mutex_lock(&t->lock);
    t->running = true;
    int rc = pthread_create(&t->id, nullptr, Trampoline, t);
    if (rc != 0)
        t->running = false;
    pthread_mutex_unlock(&t->lock);
    return rc;
}

int ThreadAbort(AbortableThread* t)
{
    pthread_mutex_lock(&t->lock);
    int rc = ESRCH;
    if (t->running)
        rc = pthread_cancel(t->id);
    pthread_mutex_unlock(&t->lock);
    return rc;
}

bool ThreadRunning(AbortableThread* t)
{
    pthread_mutex_lock(&t->lock);
    const bool running = t->running;
    pthread_mutex_unlock(&t->lock);
    return running;
}
