/*
 * Tests the PasDbg/RotateLog helpers against a simulated message center.
 * SubscribePasDebugLogRotate and UnsubscribePasDebugLogRotate add and remove a queue name under
 * the topic's subscription folder, and CheckPasDebugLogRotateNotification polls a receiver for the
 * rotation message. Each test compares the exact log text, trailing blanks included, and the
 * queues left behind.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/pas_notify.h"
#include "frame/util_log.h"
#include "platform/message_center.h"
#include "platform/notification.h"
#include "support/unit_env.h"

namespace {

using lt_test::ListDir;
using lt_test::ReadFile;

const char kLog[] = "/tmp/pas.log";
// Subscription folder for PasDbg/RotateLog, with the slash written as %2F; each subscribed queue
// is an entry.
const std::string kTopic = "/tmp/qxmc/QX_NPPService/subscriptions/PasDbg%2FRotateLog";

class PasNotifyTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        SetLogFileName("/tmp", "pas.log");
    }
};

TEST_F(PasNotifyTest, SubscribingAndUnsubscribingAreLogged)
{
    // The service registry must exist before subscribing; the next test shows the failure without
    // it.
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    SubscribePasDebugLogRotate("fastdevlogQ");
    EXPECT_EQ(ListDir(kTopic), std::vector<std::string>{"fastdevlogQ"});
    UnsubscribePasDebugLogRotate("fastdevlogQ");
    EXPECT_TRUE(ListDir(kTopic).empty());
    // A second unsubscribe of the same queue fails and is logged.
    UnsubscribePasDebugLogRotate("fastdevlogQ");
    EXPECT_EQ(ReadFile(kLog),
              "PasDbg/RotateLog notification Subscribed. \n"
              "PasDbg/RotateLog notification UnSubscribed. \n"
              "Failed to UnSubscribe Notification PasDbg/RotateLog \n");
}

TEST_F(PasNotifyTest, WithoutTheServiceTheSubscriptionFails)
{
    SubscribePasDebugLogRotate("AutoLogQ");
    EXPECT_EQ(ReadFile(kLog), "Failed to Subscribe Notification PasDbg/RotateLog \n");
    EXPECT_FALSE(lt_test::Exists(kTopic));
}

TEST_F(PasNotifyTest, AServiceQueueThatCannotBeOpenedIsLoggedWithItsBlanks)
{
    lt_test::MakeDirs("/tmp/qxmc");
    // A plain file where the service queue belongs makes both calls fail to open it. The subscribe
    // line ends in two blanks, the unsubscribe line in one.
    lt_test::WriteFile("/tmp/qxmc/QX_NPPService", "not a queue");
    SubscribePasDebugLogRotate("fulldevlogQ");
    UnsubscribePasDebugLogRotate("fulldevlogQ");
    EXPECT_EQ(ReadFile(kLog),
              "Failed to open handle to NPP Service  \n"
              "Failed to open handle to NPP Service \n");
}

struct PollCase {
    std::vector<int> waiting;  // ids on the queue, first in first
    int result;
    size_t left;  // messages still waiting afterwards
};

TEST_F(PasNotifyTest, APollLooksAtFiveMessagesAtMost)
{
    // The poll reads until it meets id 19 or has read six messages, examining only the first five:
    // a 19 in sixth place is taken but not seen.
    const std::vector<PollCase> cases = {
        {{5, 273, 546, 19, 7}, 1, 1},      // three others, then 19: four taken
        {{1, 2, 3, 4, 5, 6, 7}, 0, 1},     // six taken, the sixth unexamined
        {{1, 2, 3, 4, 5, 19, 19}, 0, 1},   // a 19 in sixth place is dropped too
        {{1, 2, 3, 4, 19}, 1, 0},          // the fifth is still examined
        {{19, 19}, 1, 1},
        {{8, 9}, 0, 0},
        {{}, 0, 0},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.waiting));
        lt_test::ResetUnit();
        SetLogFileName("/tmp", "pas.log");
        // Messages with the given ids and no payload are queued on fastdevlogQ, then polled
        // through a non-blocking receiver.
        McHandle sender = McOpenSender("fastdevlogQ");
        for (int id : c.waiting)
            ASSERT_EQ(McSend(sender, "QX_NPPService", id, nullptr, 0), 0);
        McClose(sender);
        McHandle receiver = McOpenReceiverNotBlocked("fastdevlogQ");
        EXPECT_EQ(CheckPasDebugLogRotateNotification(receiver), c.result);
        McClose(receiver);
        EXPECT_EQ(ListDir("/tmp/qxmc/fastdevlogQ").size(), c.left);
        // A found rotation logs one blank after the result; nothing found logs two.
        EXPECT_EQ(ReadFile(kLog), c.result == 1 ? " PasDebugLog Rotate Notification Check -> 1 \n"
                                                : " PasDebugLog Rotate Notification Check -> 0  \n");
    }
}

TEST_F(PasNotifyTest, APollWithoutAReceiverFindsNothing)
{
    // A null receiver gives 0 and the same log line as an empty queue.
    EXPECT_EQ(CheckPasDebugLogRotateNotification(nullptr), 0);
    EXPECT_EQ(ReadFile(kLog), " PasDebugLog Rotate Notification Check -> 0  \n");
}

TEST_F(PasNotifyTest, ARotationPublishedToASubscribedQueueIsFound)
{
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    SubscribePasDebugLogRotate("fulldevlogQ");
    McHandle receiver = McOpenReceiverNotBlocked("fulldevlogQ");
    RotateLogData data = {"/fs/rwdata/keldlogs/pas_debug.log", "/fs/rwdata/keldlogs/pas_debug.log.0"};
    // Publishing to the topic reaches fulldevlogQ, subscribed above, so the poll finds it.
    EXPECT_EQ(NPPublishNotification("PasDbg/RotateLog", "QX_NPPService", PAS_DEBUG_LOG_ROTATE, &data,
                                    sizeof data),
              1);
    EXPECT_EQ(CheckPasDebugLogRotateNotification(receiver), 1);
    McClose(receiver);
    EXPECT_EQ(sizeof(RotateLogData), 512u);
}

}  // namespace
