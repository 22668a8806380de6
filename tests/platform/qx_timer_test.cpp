#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_center.h"
#include "platform/qx_timer.h"
#include "support/unit_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// The blocks the AutoLog task passes: start, and stop.
QX_TimerParam StartFirst(uint32_t period) { return {period, 0, 0}; }
QX_TimerParam StartSecond(uint32_t period) { return {4660, period, 0}; }
const QX_TimerParam kStopFirst = {0, 0, 0};
const QX_TimerParam kStopSecond = {4660, 0, 0};

int ThreadCount()
{
    return static_cast<int>(lt_test::ListDir("/proc/self/task").size());
}

// A joined thread leaves /proc a moment after the join returns: the count
// once it has settled at `expected`, or what it still is after a long while.
int ThreadCountSettledAt(int expected)
{
    for (int i = 0; i < 5000 && ThreadCount() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadCount();
}

// The handler does what the AutoLog handler does: it takes a mutex and posts
// a message to a queue.
std::mutex g_lock;
std::vector<Clock::time_point> g_calls;

void PostTick(void*)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(Clock::now());
    McHandle sender = McOpenSender("AutoLogQ");
    McSend(sender, "AUTO_LOG_TIMER", 273, nullptr, 0);
    McClose(sender);
}

class QxTimerTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        std::lock_guard<std::mutex> hold(g_lock);
        g_calls.clear();
    }
};

TEST_F(QxTimerTest, CallsTheHandlerOncePerPeriodUntilStopped)
{
    const int threads = ThreadCount();
    McHandle receiver = McOpenReceiver("AutoLogQ");
    const QX_TimerParam first = StartFirst(1), second = StartSecond(1);
    const Clock::time_point created = Clock::now();
    QX_TimerHandle timer = QX_TimerCreate(&first, &second, 1, PostTick);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(ThreadCount(), threads + 1);

    char source[kMcSourceSize];
    char buffer[4095];
    int id = 0;
    for (int tick = 0; tick < 2; ++tick) {
        ASSERT_EQ(McReceiveTimed(receiver, source, &id, sizeof buffer, buffer, 20000), 0);
        EXPECT_EQ(id, 273);
    }
    EXPECT_EQ(QX_TimerSetTime(timer, &kStopFirst, &kStopSecond), 0);
    EXPECT_EQ(ThreadCountSettledAt(threads), threads);

    std::vector<Clock::time_point> calls;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        calls = g_calls;
    }
    // Never early: the k-th call comes k periods after creation at the soonest.
    ASSERT_GE(calls.size(), 2u);
    for (size_t k = 0; k < calls.size(); ++k)
        EXPECT_GE(calls[k] - created, std::chrono::seconds(k + 1)) << k;

    McClose(receiver);
    QX_TimerDelete(timer);
}

std::atomic<int> g_stage{0};

void SlowHandler(void*)
{
    g_stage = 1;
    while (g_stage == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_stage = 3;
}

TEST_F(QxTimerTest, StoppingWaitsForARunningHandlerCall)
{
    const int threads = ThreadCount();
    const QX_TimerParam first = StartFirst(1), second = StartSecond(1);
    QX_TimerHandle timer = QX_TimerCreate(&first, &second, 1, SlowHandler);
    ASSERT_NE(timer, nullptr);
    while (g_stage != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<int> stage_at_return{-1};
    std::thread stopper([&] {
        QX_TimerSetTime(timer, &kStopFirst, &kStopSecond);
        stage_at_return = g_stage.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_stage = 2;  // let the handler finish
    stopper.join();
    EXPECT_EQ(stage_at_return, 3);
    EXPECT_EQ(ThreadCountSettledAt(threads), threads);
    QX_TimerDelete(timer);
}

std::atomic<QX_TimerHandle> g_self_stopping{nullptr};
std::atomic<int> g_self_calls{0};

void StopsItself(void*)
{
    ++g_self_calls;
    QX_TimerSetTime(g_self_stopping, &kStopFirst, &kStopSecond);
}

// The timer's thread ends after the call that stopped it: there is no
// thread left to call again.
TEST_F(QxTimerTest, AHandlerMayStopItsOwnTimer)
{
    const int threads = ThreadCount();
    const QX_TimerParam first = StartFirst(1), second = StartSecond(1);
    g_self_stopping = QX_TimerCreate(&first, &second, 1, StopsItself);
    ASSERT_NE(g_self_stopping, nullptr);
    while (g_self_calls == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadCountSettledAt(threads), threads);
    EXPECT_EQ(g_self_calls, 1);
    QX_TimerDelete(g_self_stopping);  // collects the thread that ended itself
}

TEST_F(QxTimerTest, CreationChecksItsArguments)
{
    const QX_TimerParam first = StartFirst(30), second = StartSecond(30);
    errno = 0;
    EXPECT_EQ(QX_TimerCreate(&first, &second, 2, PostTick), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(QX_TimerCreate(&first, &second, 1, nullptr), nullptr);
    EXPECT_EQ(QX_TimerCreate(nullptr, &second, 1, PostTick), nullptr);
    EXPECT_NE(QX_TimerSetTime(nullptr, &kStopFirst, &kStopSecond), 0);
    EXPECT_EQ(sizeof(QX_TimerParam), 16u);
    EXPECT_EQ(offsetof(QX_TimerParam, reserved), 8u);

    // A 30-second timer stopped before its first call never calls.
    QX_TimerHandle timer = QX_TimerCreate(&first, &second, 1, PostTick);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(QX_TimerSetTime(timer, &kStopFirst, &kStopSecond), 0);
    QX_TimerDelete(timer);
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
