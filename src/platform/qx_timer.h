// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
//
// The periodic timer: a thread of its own calls the handler once per period,
// in seconds, until the timer is stopped.
#ifndef LOGTRAWLER_PLATFORM_QX_TIMER_H
#define LOGTRAWLER_PLATFORM_QX_TIMER_H

#include <cstdint>

// A parameter block: two 32-bit words and a 64-bit word aligned to 8.
// In the first block `value` is the delay before the first call, in seconds;
// 0 stops the timer. In the second block `interval` is the period between
// calls, in seconds (0: no repeat), and `value` is the caller's tag, carried
// and not used. Fields the caller leaves unset are not read.
struct QX_TimerParam {
    uint32_t value;
    uint32_t interval;
    alignas(8) uint64_t reserved;
};

struct QX_Timer;
typedef QX_Timer* QX_TimerHandle;

// The only mode: the handler runs on the timer's thread, which may block on
// a mutex and use the message center.
constexpr int kQX_TimerThread = 1;

// Creates a timer that calls handler(nullptr) first `first->value` seconds
// from now, then every `second->interval` seconds. Null (errno EINVAL) for
// another mode, a null handler or a null block.
QX_TimerHandle QX_TimerCreate(const QX_TimerParam* first, const QX_TimerParam* second, int mode,
                              void (*handler)(void*));

// Re-arms the timer with new blocks, or stops it when `first->value` is 0.
// Stopping waits for a running handler call to return and leaves no thread
// behind; from within the handler itself it only stops later calls.
// 0, or -1 for a null handle or block.
int QX_TimerSetTime(QX_TimerHandle timer, const QX_TimerParam* first, const QX_TimerParam* second);

// Stops the timer and releases it. Not from within its own handler.
void QX_TimerDelete(QX_TimerHandle timer);

#endif
