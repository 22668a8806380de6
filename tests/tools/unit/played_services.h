#ifndef LOGTRAWLER_TESTS_TOOLS_UNIT_PLAYED_SERVICES_H
#define LOGTRAWLER_TESTS_TOOLS_UNIT_PLAYED_SERVICES_H

// The unit's screenshot and USB update services played on threads of the
// test, as the simulator answers them, so that a collection cycle never
// waits for a reply.

#include <atomic>
#include <functional>
#include <thread>

#include "platform/message_center.h"
#include "sim_replies.h"

namespace lt_test {

class PlayedServices {
public:
    // `before_screenshot` runs when a screenshot request has come, before
    // the reply: a test can pull the stick in the middle of a cycle.
    explicit PlayedServices(std::function<void()> before_screenshot = nullptr)
        : before_screenshot_(std::move(before_screenshot)),
          screenshot_([this] { Serve(kScreenshotQueue, kScreenshotRequest, AnswerScreenshot); }),
          interrogator_([this] {
              Serve(kInterrogatorQueue, kInterrogatorRequest, AnswerInterrogator);
          })
    {
    }
    ~PlayedServices()
    {
        stop_ = true;
        screenshot_.join();
        interrogator_.join();
    }
    PlayedServices(const PlayedServices&) = delete;
    PlayedServices& operator=(const PlayedServices&) = delete;

private:
    // How often a waiting service looks whether the test is over.
    static constexpr int kLookMs = 50;

    void Serve(const char* queue, int request, int (*answer)(const ReplyOptions&, const char*))
    {
        McHandle receiver = McOpenReceiver(queue);
        char source[kMcSourceSize] = {};
        char message[4095] = {};
        while (!stop_) {
            int id = 0;
            if (McReceiveTimed(receiver, source, &id, sizeof message, message, kLookMs) != 0 ||
                id != request)
                continue;
            if (request == kScreenshotRequest && before_screenshot_)
                before_screenshot_();
            answer(options_, source);
        }
        McClose(receiver);
    }

    const ReplyOptions options_;
    std::function<void()> before_screenshot_;
    std::atomic<bool> stop_{false};
    std::thread screenshot_;
    std::thread interrogator_;
};

}  // namespace lt_test

#endif
