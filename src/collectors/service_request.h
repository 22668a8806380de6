#ifndef LOGTRAWLER_COLLECTORS_SERVICE_REQUEST_H
#define LOGTRAWLER_COLLECTORS_SERVICE_REQUEST_H

#include <cstddef>

// The utility's own queue: requests name it as their source, and the
// services send their replies to it.
constexpr char kUtilQueue[] = "UTIL_MID";

// One request to a service of the unit and the reply that answers it.
struct ServiceExchange {
    const char* queue;   // the service's queue
    int request_id;      // sent without a payload
    int reply_id;        // a reply with any other id is no answer
    int reply_limit_ms;  // how long the reply may take to come
};

// Sends the request and waits for one message on "UTIL_MID". Returns the
// length of the reply's payload, which is copied into `payload` when it is
// at most `capacity` bytes (a longer one is left out, and only its length
// tells). -1 when no answer came: a queue that cannot be opened and a reply
// that does not come in time are logged; a failed send or receive and a
// reply with another id end the exchange quietly. The handles are closed
// before it returns.
long ExchangeWithService(const ServiceExchange& exchange, void* payload, size_t capacity);

#endif
