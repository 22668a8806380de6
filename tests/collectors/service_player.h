#ifndef LOGTRAWLER_TESTS_COLLECTORS_SERVICE_PLAYER_H
#define LOGTRAWLER_TESTS_COLLECTORS_SERVICE_PLAYER_H

// Plays one of the unit's services for a test: a thread takes one request
// from the service's queue and answers it on the queue the request names.

#include <string>
#include <thread>

#include "platform/message_center.h"
#include "support/unit_env.h"

namespace lt_test {

struct ServiceRequestSeen {
    int rc = -1;  // 0 when a request came
    int id = 0;
    std::string source;
    int length = -1;
};

class ServicePlayer {
public:
    ServicePlayer(const char* queue, int reply_id, std::string payload)
        : thread_([this, queue, reply_id, payload] { Serve(queue, reply_id, payload); })
    {
    }
    ~ServicePlayer() { Finish(); }
    ServicePlayer(const ServicePlayer&) = delete;
    ServicePlayer& operator=(const ServicePlayer&) = delete;

    // Waits for the thread; what it saw of the request.
    const ServiceRequestSeen& Finish()
    {
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    // Only a bound against a hang: the test sends its request at once.
    static constexpr int kWaitMs = 20000;

    void Serve(const char* queue, int reply_id, const std::string& payload)
    {
        McHandle receiver = McOpenReceiver(queue);
        char source[kMcSourceSize] = {};
        char message[4095] = {};
        seen_.rc = McReceiveTimed(receiver, source, &seen_.id, sizeof message, message, kWaitMs);
        McClose(receiver);
        if (seen_.rc != 0)
            return;
        seen_.source = source;
        seen_.length = McGetLength(message);
        McSendOnce(source, queue, reply_id, payload.data(), static_cast<unsigned>(payload.size()));
    }

    ServiceRequestSeen seen_;
    std::thread thread_;
};

// Makes `queue` impossible to open: a file stands where its folder would be.
inline void BreakQueue(const char* queue)
{
    RemoveTree("/tmp/qxmc");
    MakeDirs("/tmp/qxmc");
    WriteFile(std::string("/tmp/qxmc/") + queue, "not a queue");
}

}  // namespace lt_test

#endif
