// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
//
// The notification service over the message spool. The service is present
// when the folder <root>/QX_NPPService/subscriptions exists; whoever plays
// the service makes it, the utility never does. A subscription is the file
// subscriptions/<topic>/<queue> (each "/" of the topic written "%2F") holding
// the subscriber's process id: it lives as long as that process, so a queue
// that nobody will read again does not keep growing.
#ifndef LOGTRAWLER_PLATFORM_NOTIFICATION_H
#define LOGTRAWLER_PLATFORM_NOTIFICATION_H

#include <cstddef>

#include "platform/message_center.h"

// The service's queue; subscriptions are asked for through a sender to it.
constexpr const char kNPServiceQueue[] = "QX_NPPService";

// Has the service deliver each publication of `topic` to the queue `queue`.
// 0 when accepted; non-zero, with nothing made, when the service is absent,
// `sender` is not a sender to kNPServiceQueue, or a name is invalid.
int NPSubscribeToNotification(McHandle sender, const char* queue, const char* topic);

// Ends that delivery. 0 when the subscription was there.
int NPUnsubscribeFromNotification(McHandle sender, const char* queue, const char* topic);

// For the unit's publishers, the simulator and the tests.

// Makes the service's registry, so that subscriptions are accepted. 0 or -1.
int NPCreateServiceRegistry();

// Sends the message (source, id, payload) to every queue subscribed to
// `topic`, removing the subscriptions of processes that are gone. The number
// of queues reached, or -1 for an invalid topic.
int NPPublishNotification(const char* topic, const char* source, int id, const void* payload,
                          unsigned length);

// The folder holding the subscriptions of `topic`; false when the topic is
// invalid or the path does not fit.
bool NPTopicFolder(const char* topic, char* out, size_t size);

#endif
