/*
 * Tests the notification service, where a subscription is a file in a per-topic folder of the
 * service's registry that holds the subscriber's process id, and a publication goes to each queue
 * subscribed to its topic. Each request goes through a fresh sender on the service queue.
 * NPCreateServiceRegistry must run first, or subscriptions are refused. Drain reads back what a
 * queue received as pairs of message id and "source:payload".
 */
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_center.h"
#include "platform/notification.h"
#include "support/unit_env.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;

const std::string kRegistry = "/tmp/qxmc/QX_NPPService/subscriptions";
// The slash in the topic is stored escaped as %2F, so "CANShadow/VIN" is one folder under the
// registry rather than two.
const std::string kVinTopic = kRegistry + "/CANShadow%2FVIN";

class NotificationTest : public lt_test::UnitTest {
protected:
    // Subscribes through a fresh sender to the service, as the callers do.
    int Subscribe(const char* queue, const char* topic)
    {
        McHandle service = McOpenSender(kNPServiceQueue);
        int rc = NPSubscribeToNotification(service, queue, topic);
        McClose(service);
        return rc;
    }
    int Unsubscribe(const char* queue, const char* topic)
    {
        McHandle service = McOpenSender(kNPServiceQueue);
        int rc = NPUnsubscribeFromNotification(service, queue, topic);
        McClose(service);
        return rc;
    }
    // Opens the queue without blocking and reads until McReceive stops returning 0, so an empty
    // queue gives an empty vector. The payload length comes from McGetLength, so embedded NUL
    // bytes are kept.
    std::vector<std::pair<int, std::string>> Drain(const char* queue)
    {
        std::vector<std::pair<int, std::string>> got;
        McHandle receiver = McOpenReceiverNotBlocked(queue);
        char source[kMcSourceSize];
        char buffer[4095];
        int id = 0;
        while (McReceive(receiver, source, &id, sizeof buffer, buffer) == 0) {
            std::string payload(static_cast<size_t>(McGetLength(buffer)), '\0');
            McGetData(buffer, payload.data());
            got.emplace_back(id, std::string(source) + ":" + payload);
        }
        McClose(receiver);
        return got;
    }
};

TEST_F(NotificationTest, WithoutTheServiceASubscriptionIsRefusedAndMakesNothing)
{
    EXPECT_NE(Subscribe("vin_queue", "CANShadow/VIN"), 0);
    EXPECT_TRUE(Exists("/tmp/qxmc/QX_NPPService"));  // the open made the queue, as every open does
    EXPECT_TRUE(ListDir("/tmp/qxmc/QX_NPPService").empty());
}

TEST_F(NotificationTest, ASubscriptionIsAFileHoldingTheSubscribersProcessId)
{
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    EXPECT_EQ(Subscribe("vin_queue", "CANShadow/VIN"), 0);
    EXPECT_EQ(ListDir(kVinTopic), std::vector<std::string>{"vin_queue"});
    EXPECT_EQ(ReadFile(kVinTopic + "/vin_queue"), std::to_string(getpid()));
    EXPECT_EQ(Subscribe("vin_queue", "CANShadow/VIN"), 0);  // again: still one

    EXPECT_EQ(Unsubscribe("vin_queue", "CANShadow/VIN"), 0);
    EXPECT_TRUE(ListDir(kVinTopic).empty());
    // Unsubscribing a queue that is no longer subscribed is refused.
    EXPECT_NE(Unsubscribe("vin_queue", "CANShadow/VIN"), 0);
}

TEST_F(NotificationTest, RequestsThroughAnythingButASenderToTheServiceAreRefused)
{
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    McHandle receiver = McOpenReceiver(kNPServiceQueue);
    McHandle other = McOpenSender("AutoLogQ");
    EXPECT_NE(NPSubscribeToNotification(receiver, "AutoLogQ", "PasDbg/RotateLog"), 0);
    EXPECT_NE(NPSubscribeToNotification(other, "AutoLogQ", "PasDbg/RotateLog"), 0);
    EXPECT_NE(NPSubscribeToNotification(nullptr, "AutoLogQ", "PasDbg/RotateLog"), 0);
    McClose(receiver);
    McClose(other);
    // Queue names that are empty, start with a dot, climb out with "..", hold a slash, or are null
    // are all refused.
    for (const char* queue : {"", ".x", "../AutoLogQ", "a/b", static_cast<const char*>(nullptr)})
        EXPECT_NE(Subscribe(queue, "PasDbg/RotateLog"), 0) << (queue ? queue : "null");
    // Topics must be relative and free of spaces, and "." and ".." are refused. A name already
    // holding the escape "a%2Fb" is refused too.
    for (const char* topic : {"", ".", "..", "/abs", "a b", "a%2Fb", static_cast<const char*>(nullptr)})
        EXPECT_NE(Subscribe("AutoLogQ", topic), 0) << (topic ? topic : "null");
    // None of the refused requests left anything behind in the registry.
    EXPECT_TRUE(ListDir(kRegistry).empty());
}

TEST_F(NotificationTest, APublicationReachesEverySubscribedQueue)
{
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    ASSERT_EQ(Subscribe("AutoLogQ", "PasDbg/RotateLog"), 0);
    ASSERT_EQ(Subscribe("fastdevlogQ", "PasDbg/RotateLog"), 0);
    ASSERT_EQ(Subscribe("vin_queue", "CANShadow/VIN"), 0);

    // The result counts the queues reached: two here, one for VIN, zero for a topic nobody
    // subscribed to, and -1 for a refused topic name.
    EXPECT_EQ(NPPublishNotification("PasDbg/RotateLog", "PasDbg", 19, "move", 4), 2);
    // The length 5 includes the trailing NUL. Drain keeps it, so the expected text is 15 bytes: 9
    // for the source, 1 for the colon and 5 for the payload.
    EXPECT_EQ(NPPublishNotification("CANShadow/VIN", "CANShadow", 7, "VIN1\0", 5), 1);
    EXPECT_EQ(NPPublishNotification("Nobody/Listens", "x", 1, nullptr, 0), 0);
    EXPECT_EQ(NPPublishNotification("../bad", "x", 1, nullptr, 0), -1);

    using Got = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(Drain("AutoLogQ"), (Got{{19, "PasDbg:move"}}));
    EXPECT_EQ(Drain("fastdevlogQ"), (Got{{19, "PasDbg:move"}}));
    EXPECT_EQ(Drain("vin_queue"), (Got{{7, std::string("CANShadow:VIN1\0", 15)}}));

    ASSERT_EQ(Unsubscribe("fastdevlogQ", "PasDbg/RotateLog"), 0);
    EXPECT_EQ(NPPublishNotification("PasDbg/RotateLog", "PasDbg", 19, "next", 4), 1);
    EXPECT_TRUE(Drain("fastdevlogQ").empty());
}

// A subscription whose process has ended is removed by the next publisher;
// a file that holds no process id yet is skipped and left alone.
TEST_F(NotificationTest, SubscriptionsOfEndedProcessesAreDropped)
{
    ASSERT_EQ(NPCreateServiceRegistry(), 0);
    // The child subscribes and then exits, so the id stored in OldRunQ belongs to a process that
    // has ended.
    pid_t child = fork();
    if (child == 0)
        _exit(Subscribe("OldRunQ", "PasDbg/RotateLog") == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const std::string topic = kRegistry + "/PasDbg%2FRotateLog";
    ASSERT_EQ(ReadFile(topic + "/OldRunQ"), std::to_string(child));
    // An empty file stands for a subscription whose process id has not been written yet.
    lt_test::WriteFile(topic + "/HalfMadeQ", "");
    ASSERT_EQ(Subscribe("AutoLogQ", "PasDbg/RotateLog"), 0);

    // Only AutoLogQ counts. OldRunQ's file is removed, HalfMadeQ's file is kept, and neither of
    // those queues receives the message.
    EXPECT_EQ(NPPublishNotification("PasDbg/RotateLog", "PasDbg", 19, "m", 1), 1);
    EXPECT_EQ(ListDir(topic), (std::vector<std::string>{"AutoLogQ", "HalfMadeQ"}));
    EXPECT_TRUE(ListDir("/tmp/qxmc/OldRunQ").empty());
    EXPECT_TRUE(ListDir("/tmp/qxmc/HalfMadeQ").empty());
    EXPECT_EQ(Drain("AutoLogQ").size(), 1u);
}

}  // namespace
