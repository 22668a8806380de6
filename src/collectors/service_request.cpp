#include "collectors/service_request.h"

#include <cerrno>

#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/message_center.h"

namespace {

// The receive is told one byte less than the buffer holds.
constexpr unsigned kMessageBufferSize = 4096;

long SendAndReceive(const ServiceExchange& exchange, McHandle sender, McHandle receiver,
                    void* payload, size_t capacity)
{
    // Whatever waits here answered an earlier request, perhaps one that gave
    // up waiting; taken now, it would pass for the answer to this one.
    McFlushReceiver(receiver);
    if (McSend(sender, kUtilQueue, exchange.request_id, nullptr, 0) != 0)
        return -1;
    char source[kMcSourceSize] = {};
    char message[kMessageBufferSize];
    int id = 0;
    ActivityScope waiting(ActivityKind::kServiceWait, exchange.queue, exchange.reply_limit_ms);
    if (McReceiveTimed(receiver, source, &id, kMessageBufferSize - 1, message,
                       exchange.reply_limit_ms) != 0) {
        if (errno == ETIMEDOUT)
            UtilLog("No reply from %s\n", exchange.queue);
        return -1;
    }
    if (id != exchange.reply_id)
        return -1;
    const long length = McGetLength(message);
    if (length > 0 && static_cast<size_t>(length) <= capacity && McGetData(message, payload) != 0)
        return -1;
    return length;
}

}  // namespace

long ExchangeWithService(const ServiceExchange& exchange, void* payload, size_t capacity)
{
    McHandle receiver = McOpenReceiver(kUtilQueue);
    if (receiver == nullptr) {
        UtilLog("Unable to open the queue %s\n", kUtilQueue);
        return -1;
    }
    McHandle sender = McOpenSender(exchange.queue);
    if (sender == nullptr) {
        UtilLog("Unable to open the queue %s\n", exchange.queue);
        McClose(receiver);
        return -1;
    }
    const long length = SendAndReceive(exchange, sender, receiver, payload, capacity);
    McClose(sender);
    McClose(receiver);
    return length;
}
