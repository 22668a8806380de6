/*
 * Runs getVINnumber on an AbortableThread against the message center and notification service
 * under /tmp/qxmc. It checks what ends up in vinNum, what CopyVin hands out and what reaches
 * /tmp/vin.log. Each capture case waits for the subscription file, publishes on CANShadow/VIN,
 * then waits for the thread to end by itself. Without a usable service the thread is aborted from
 * the test, and TearDown aborts any thread still running so none outlives its case.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/util_log.h"
#include "frame/vin_capture.h"
#include "platform/message_center.h"
#include "platform/notification.h"
#include "platform/thread_abort.h"
#include "support/unit_env.h"

namespace {

using lt_test::ReadFile;

// The thread has subscribed once this file exists, which StartSubscribed waits for.
const char kSubscription[] = "/tmp/qxmc/QX_NPPService/subscriptions/CANShadow%2FVIN/vin_queue";
const char kLog[] = "/tmp/vin.log";

// Waits (at most a long while) until `done` holds.
template <typename Done>
bool WaitFor(Done done)
{
    // 20000 rounds of 1 ms sleeps bound the wait to about 20 seconds; the final check decides the
    // result either way.
    for (int i = 0; i < 20000 && !done(); ++i)
        usleep(1000);
    return done();
}

std::string CapturedVin()
{
    // CopyVin fills the caller's buffer; 50 bytes is the room given here.
    char vin[50];
    CopyVin(vin);
    return vin;
}

class VinCaptureTest : public lt_test::UnitTest {
protected:
    void SetUp() override { Reset(); }
    // A clean unit and no VIN, before each case of a table too.
    void Reset()
    {
        // Reset runs before every table entry as well as in SetUp, since each entry starts its own
        // thread and publishes its own VIN.
        lt_test::ResetUnit();
        memset(vinNum, 0, sizeof vinNum);
        SetLogFileName("/tmp", "vin.log");
    }
    void TearDown() override
    {
        if (ThreadRunning(&thread_))
            ThreadAbort(&thread_);
        // Waiting for ThreadRunning to turn false after the abort keeps a thread from one case
        // running into the next.
        WaitFor([&] { return !ThreadRunning(&thread_); });
        // One case points QXMC_DIR elsewhere; unsetting it here returns later cases to the default
        // folder.
        unsetenv("QXMC_DIR");
    }

    // Starts the capture as main does and waits until it has subscribed.
    void StartSubscribed()
    {
        // The registry must exist before the thread starts; the case without it shows the
        // subscription failing.
        ASSERT_EQ(NPCreateServiceRegistry(), 0);
        ASSERT_EQ(ThreadStart(&thread_, getVINnumber, nullptr), 0);
        ASSERT_TRUE(WaitFor([] { return lt_test::Exists(kSubscription); }));
    }
    void Publish(const std::string& payload)
    {
        // Publishing must return 1, and the size passed includes any NUL the payload carries.
        ASSERT_EQ(NPPublishNotification("CANShadow/VIN", "CANShadow", 1, payload.data(),
                                        static_cast<unsigned>(payload.size())),
                  1);
    }
    bool Ends() { return WaitFor([&] { return !ThreadRunning(&thread_); }); }

    AbortableThread thread_;
};

TEST_F(VinCaptureTest, TheFirstVinAfterTheSubscriptionIsCaptured)
{
    for (const std::string& payload :
         {std::string("1HGCM82633A004352\0", 18), std::string("A\0", 2), std::string("wvw1234\0", 8),
          std::string("ABC\0after the end", 18)}) {
        // The expected VIN is the payload up to its first NUL, so "ABC\0after the end" must yield
        // "ABC".
        const std::string vin = payload.c_str();
        SCOPED_TRACE(vin);
        Reset();
        StartSubscribed();
        Publish(payload);
        ASSERT_TRUE(Ends());
        EXPECT_EQ(CapturedVin(), vin);
        EXPECT_EQ(std::string(vinNum), vin);
        EXPECT_EQ(ReadFile(kLog), "");
    }
}

TEST_F(VinCaptureTest, APayloadThatIsNotAVinLeavesItEmpty)
{
    // Every payload here is refused. The list covers path-like text, a space, a control byte,
    // non-ASCII bytes, nothing before the NUL, no NUL at all, 18 characters before the NUL and
    // 4000 bytes.
    for (const std::string& payload :
         {std::string("../../etc\0", 10), std::string("AB/CD\0", 6), std::string("..\0", 3),
          std::string("AB CD\0", 6), std::string("AB\x01\0", 4), std::string("VIN\xc3\xa9\0", 6),
          std::string("\0", 1), std::string(), std::string("ABC"),
          std::string("1HGCM82633A004352X"), std::string("1HGCM82633A0043521\0", 19),
          std::string(4000, 'V')}) {
        SCOPED_TRACE(::testing::PrintToString(payload.substr(0, 20)));
        Reset();
        StartSubscribed();
        Publish(payload);
        ASSERT_TRUE(Ends());
        EXPECT_EQ(CapturedVin(), "");
        // A refused payload leaves one log line and an empty VIN.
        EXPECT_EQ(ReadFile(kLog), "Invalid VIN received\n");
    }
}

TEST_F(VinCaptureTest, AVinLeftByAnEarlierRunIsDiscarded)
{
    // A message already waiting in vin_queue before the thread subscribes must not be taken as the
    // VIN.
    McHandle earlier = McOpenSender("vin_queue");
    ASSERT_EQ(McSend(earlier, "CANShadow", 1, "OLDVIN1", 8), 0);
    McClose(earlier);
    StartSubscribed();
    Publish(std::string("NEWVIN2\0", 8));
    ASSERT_TRUE(Ends());
    EXPECT_EQ(CapturedVin(), "NEWVIN2");
}

TEST_F(VinCaptureTest, ASecondVinIsNeverReceived)
{
    StartSubscribed();
    Publish(std::string("FIRST\0", 6));
    ASSERT_TRUE(Ends());
    // This is published after the thread has ended. The VIN stays as first captured, and the queue
    // folder still holds exactly one entry.
    Publish(std::string("SECOND\0", 7));
    EXPECT_EQ(CapturedVin(), "FIRST");
    EXPECT_EQ(lt_test::ListDir("/tmp/qxmc/vin_queue").size(), 1u);
}

// No service: one log line, an empty VIN, and a thread that waits until main
// aborts it, which ends it without leaving a descriptor behind.
TEST_F(VinCaptureTest, WithoutTheServiceTheThreadWaitsUntilAborted)
{
    // Without NPCreateServiceRegistry the subscription fails and the log line has no newline. The
    // thread keeps running until aborted, after which the descriptor count is back where it
    // started.
    const int descriptors = lt_test::OpenDescriptorCount();
    ASSERT_EQ(ThreadStart(&thread_, getVINnumber, nullptr), 0);
    ASSERT_TRUE(WaitFor([] { return !ReadFile(kLog).empty(); }));
    EXPECT_EQ(ReadFile(kLog), "Failed to Subscribe Notification CANShadow/VIN");
    EXPECT_TRUE(ThreadRunning(&thread_));
    EXPECT_EQ(ThreadAbort(&thread_), 0);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(CapturedVin(), "");
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // A second abort, of a thread that is already gone, reports ESRCH.
    EXPECT_EQ(ThreadAbort(&thread_), ESRCH);
}

TEST_F(VinCaptureTest, AServiceQueueThatCannotBeOpenedIsLogged)
{
    lt_test::MakeDirs("/tmp/qxmc");
    // A plain file sits where the service's queue would be, so the handle cannot be opened and the
    // thread waits to be aborted.
    lt_test::WriteFile("/tmp/qxmc/QX_NPPService", "not a queue");
    ASSERT_EQ(ThreadStart(&thread_, getVINnumber, nullptr), 0);
    ASSERT_TRUE(WaitFor([] { return !ReadFile(kLog).empty(); }));
    EXPECT_EQ(ReadFile(kLog), "Failed to open handle to NPP Service");
    EXPECT_EQ(ThreadAbort(&thread_), 0);
    ASSERT_TRUE(Ends());
}

TEST_F(VinCaptureTest, AQueueThatCannotBeOpenedEndsTheThread)
{
    // A folder path beneath a regular file cannot be created, so the thread cannot open its queue
    // and ends on its own.
    lt_test::WriteFile("/tmp/not-a-folder", "");
    setenv("QXMC_DIR", "/tmp/not-a-folder/qxmc", 1);
    ASSERT_EQ(ThreadStart(&thread_, getVINnumber, nullptr), 0);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(ReadFile(kLog), "Failed to open the queue\n");
    EXPECT_EQ(CapturedVin(), "");
}

}  // namespace
