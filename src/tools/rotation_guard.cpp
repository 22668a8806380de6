#include "tools/rotation_guard.h"

#include <unistd.h>

#include "collectors/pas_notify.h"
#include "collectors/pas_repair.h"
#include "platform/message_center.h"
#include "transfer/config_copy.h"

namespace {

// The unit announces each move of a rotation as it makes it; the pause lets
// the moves announced together finish before the stick is compared.
constexpr useconds_t kRotationSettleMicroseconds = 100000;

}  // namespace

void CopyfromConfigGuarded(const char* section, const char* queue, const char* folder)
{
    // A full stick ends the process from the tool's top, which also ends the
    // subscription and releases the receiver; nothing is undone here.
    McHandle receiver = McOpenReceiverNotBlocked(queue);
    McFlushReceiver(receiver);
    SubscribePasDebugLogRotate(queue);
    // The copy only reads the folder's name.
    CopyfromConfig(section, const_cast<char*>(folder));
    UnsubscribePasDebugLogRotate(queue);
    if (CheckPasDebugLogRotateNotification(receiver) == 1) {
        usleep(kRotationSettleMicroseconds);
        HandlePasDebugLogRotation(folder);
    }
    McFlushReceiver(receiver);
    McClose(receiver);
}
