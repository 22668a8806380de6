/*
 * Subscribes or unsubscribes a queue to the PAS debug log rotation topic, and polls a receiver for
 * the rotation message. Both requests go through one routine: a table entry supplies the service
 * call and its three log lines.
 */
#include "collectors/pas_notify.h"

#include "frame/util_log.h"
#include "platform/notification.h"

namespace {

constexpr char kRotateTopic[] = "PasDbg/RotateLog";
// Bounds how many messages one poll examines, so a busy queue cannot keep the poll running.
constexpr int kMostExamined = 5;

// One request to the notification service and its three log lines, whose
// blanks differ between subscribing and unsubscribing.
struct ServiceRequest {
    int (*call)(McHandle, const char*, const char*);
    const char* no_service;
    const char* accepted;
    const char* refused;
};

const ServiceRequest kSubscribe = {
    NPSubscribeToNotification,
    "Failed to open handle to NPP Service  \n",
    "PasDbg/RotateLog notification Subscribed. \n",
    "Failed to Subscribe Notification PasDbg/RotateLog \n",
};

const ServiceRequest kUnsubscribe = {
    NPUnsubscribeFromNotification,
    "Failed to open handle to NPP Service \n",
    "PasDbg/RotateLog notification UnSubscribed. \n",
    "Failed to UnSubscribe Notification PasDbg/RotateLog \n",
};

void AskService(const ServiceRequest& request, const char* queue)
{
    // A sender handle is opened for each request; if it cannot be opened, the request's own line
    // is logged and no call is made.
    McHandle service = McOpenSender(kNPServiceQueue);
    if (service == nullptr) {
        UtilLog("%s", request.no_service);
        return;
    }
    // A zero result from the service call counts as accepted; any other value selects the refused
    // line.
    const bool accepted = request.call(service, queue, kRotateTopic) == 0;
    UtilLog("%s", accepted ? request.accepted : request.refused);
    McClose(service);
}

}  // namespace

void SubscribePasDebugLogRotate(const char* queue)
{
    AskService(kSubscribe, queue);
}

void UnsubscribePasDebugLogRotate(const char* queue)
{
    AskService(kUnsubscribe, queue);
}

int CheckPasDebugLogRotateNotification(McHandle receiver)
{
    char source[kMcSourceSize] = {};
    char message[4095] = {};
    int id = 0;
    int taken = 0;
    // A sixth waiting message is still taken, and dropped unexamined.
    while (receiver != nullptr && McReceive(receiver, source, &id, sizeof message, message) == 0 &&
           taken < kMostExamined) {
        ++taken;
        // Messages with any other id are discarded and the next one is read; the first rotation
        // message ends the poll with 1.
        if (id == PAS_DEBUG_LOG_ROTATE) {
            UtilLog(" PasDebugLog Rotate Notification Check -> %d \n", 1);
            return 1;
        }
    }
    UtilLog(" PasDebugLog Rotate Notification Check -> %d  \n", 0);
    return 0;
}
