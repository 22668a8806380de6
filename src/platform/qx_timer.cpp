#include "platform/qx_timer.h"
#include "platform/stop_signal.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// What the timer's thread and whoever stops it share.
struct TimerState {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

// The timer whose handler this thread is running, if any.
thread_local const QX_Timer* t_serving = nullptr;

}  // namespace

struct QX_Timer {
    void (*handler)(void*);
    std::mutex control;  // one SetTime or Delete at a time
    std::shared_ptr<TimerState> state;
    std::thread worker;
};

namespace {

using Clock = std::chrono::steady_clock;

// Calls come at creation + delay + k * interval. A call that outlasts
// periods drops the ticks it covered instead of making up for them in a
// burst.
void Run(QX_Timer* timer, std::shared_ptr<TimerState> state, uint32_t delay, uint32_t interval,
         void (*handler)(void*))
{
    t_serving = timer;
    BlockStopSignals();
    Clock::time_point next = Clock::now() + std::chrono::seconds(delay);
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        if (state->wake.wait_until(hold, next, [&] { return state->stop; }))
            return;
        hold.unlock();
        handler(nullptr);
        hold.lock();
        if (interval == 0)
            return;
        const Clock::time_point now = Clock::now();
        do
            next += std::chrono::seconds(interval);
        while (next <= now);
    }
}

// Ends the thread of the timer and waits for it. Called with `control` held.
void Stop(QX_Timer* timer)
{
    if (!timer->worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(timer->state->lock);
        timer->state->stop = true;
    }
    timer->state->wake.notify_all();
    timer->worker.join();
    timer->state.reset();
}

// Called with `control` held and no thread running.
int Arm(QX_Timer* timer, uint32_t delay, uint32_t interval)
{
    if (delay == 0)
        return 0;
    try {
        timer->state = std::make_shared<TimerState>();
        timer->worker = std::thread(Run, timer, timer->state, delay, interval, timer->handler);
    } catch (const std::system_error& e) {
        timer->state.reset();
        errno = e.code().value();
        return -1;
    } catch (const std::bad_alloc&) {
        timer->state.reset();
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

// From within the handler the running thread cannot wait for itself: the
// flag alone ends it once the handler returns, and the next SetTime or
// Delete from outside collects it.
int StopFromHandler(QX_Timer* timer, uint32_t delay)
{
    if (delay != 0) {
        errno = EDEADLK;
        return -1;
    }
    std::lock_guard<std::mutex> hold(timer->state->lock);
    timer->state->stop = true;
    return 0;
}

}  // namespace

QX_TimerHandle QX_TimerCreate(const QX_TimerParam* first, const QX_TimerParam* second, int mode,
                              void (*handler)(void*))
{
    if (first == nullptr || second == nullptr || mode != kQX_TimerThread || handler == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    QX_Timer* timer = new (std::nothrow) QX_Timer;
    if (timer == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    timer->handler = handler;
    if (Arm(timer, first->value, second->interval) != 0) {
        delete timer;
        return nullptr;
    }
    return timer;
}

int QX_TimerSetTime(QX_TimerHandle timer, const QX_TimerParam* first, const QX_TimerParam* second)
{
    if (timer == nullptr || first == nullptr || second == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (t_serving == timer)
        return StopFromHandler(timer, first->value);
    std::lock_guard<std::mutex> hold(timer->control);
    Stop(timer);
    return Arm(timer, first->value, second->interval);
}

void QX_TimerDelete(QX_TimerHandle timer)
{
    if (timer == nullptr || t_serving == timer)
        return;
    {
        std::lock_guard<std::mutex> hold(timer->control);
        Stop(timer);
    }
    delete timer;
}
