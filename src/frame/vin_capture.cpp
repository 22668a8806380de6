#include "frame/vin_capture.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "frame/path_format.h"
#include "frame/util_log.h"
#include "platform/message_center.h"
#include "platform/notification.h"
#include "platform/stop_signal.h"

char vinNum[50];

namespace {

constexpr char kVinQueue[] = "vin_queue";
constexpr char kVinTopic[] = "CANShadow/VIN";
constexpr unsigned kReceiveSize = 4095;
constexpr size_t kVinSize = 18;  // 17 characters and the NUL

// Guards vinNum between the capture thread and its readers.
std::mutex g_vin_lock;

// The receiver lives for the thread: it is closed when the thread returns
// and when an abort unwinds it in its wait.
using Receiver = std::unique_ptr<McQueue, void (*)(McHandle)>;

// The VIN becomes part of file names on the stick, so only a text of 1 to
// 17 letters and digits, NUL-terminated within the 18 bytes, is taken.
bool TakeVin(const void* message, char (&vin)[kVinSize])
{
    const int length = McGetLength(message);
    if (length <= 0 || static_cast<size_t>(length) > kVinSize || McGetData(message, vin) != 0)
        return false;
    const size_t n = strnlen(vin, kVinSize);
    return n > 0 && n < kVinSize && n < static_cast<size_t>(length) && IsLettersAndDigits(vin, n);
}

void PublishVin(const char (&vin)[kVinSize])
{
    std::lock_guard<std::mutex> hold(g_vin_lock);
    strncpy(vinNum, vin, sizeof vinNum - 1);
}

}  // namespace

void* getVINnumber(void*)
{
    BlockStopSignals();
    char message[kReceiveSize] = {};
    char vin[kVinSize] = {};
    Receiver receiver(McOpenReceiver(kVinQueue), McClose);
    if (receiver.get() == nullptr) {
        UtilLog("Failed to open the queue\n");
        return nullptr;
    }
    // What waits on the queue was left by an earlier run, perhaps in another
    // car: only a VIN sent after this run's subscription counts.
    McFlushReceiver(receiver.get());
    // The receiver exists before the subscription, so the first
    // notification already has a queue to land in.
    SubscribeVINNotification();

    char source[kMcSourceSize] = {};
    int id = 0;
    if (McReceive(receiver.get(), source, &id, kReceiveSize, message) != 0)
        return nullptr;
    if (TakeVin(message, vin))
        PublishVin(vin);
    else
        UtilLog("Invalid VIN received\n");
    // The thread runner (ThreadStart) detaches the thread when this returns.
    return nullptr;
}

void SubscribeVINNotification()
{
    McHandle service = McOpenSender(kNPServiceQueue);
    if (service == nullptr) {
        UtilLog("Failed to open handle to NPP Service");
        return;
    }
    if (NPSubscribeToNotification(service, kVinQueue, kVinTopic) != 0)
        UtilLog("Failed to Subscribe Notification %s", kVinTopic);
    McClose(service);
}

void CopyVin(char out[50])
{
    std::lock_guard<std::mutex> hold(g_vin_lock);
    memcpy(out, vinNum, sizeof vinNum);
}
