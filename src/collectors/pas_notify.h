#ifndef LOGTRAWLER_COLLECTORS_PAS_NOTIFY_H
#define LOGTRAWLER_COLLECTORS_PAS_NOTIFY_H

#include "platform/message_center.h"

// Id of the message the notification service posts for each move in the
// rotation of the PAS debug logs ("PasDbg/RotateLog").
constexpr int PAS_DEBUG_LOG_ROTATE = 19;

// Payload of that message: the full paths of the file the unit moved and of
// where it went, each NUL-terminated.
struct RotateLogData {
    char src[256];
    char dest[256];
};

// Subscribe (unsubscribe) the caller's queue to "PasDbg/RotateLog"; the
// outcome is logged.
void SubscribePasDebugLogRotate(const char* queue);
void UnsubscribePasDebugLogRotate(const char* queue);

// Polls a receiver opened with McOpenReceiverNotBlocked (0: none): 1 when a
// rotation message was taken, else 0. Looks at five messages at most and
// drops the others it takes.
int CheckPasDebugLogRotateNotification(McHandle receiver);

#endif
