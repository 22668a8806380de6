#include "sim_services.h"

#include <csignal>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <vector>

#include "platform/message_center.h"
#include "platform/notification.h"
#include "platform/thread_abort.h"
#include "sim_say.h"
#include "sim_vin.h"

namespace {

using Receiver = std::unique_ptr<McQueue, void (*)(McHandle)>;

// One service: its queue, the id of its requests and how it answers.
struct Service {
    const char* queue;
    int request;
    int (*answer)(const ReplyOptions&, const char* to);
    const ReplyOptions* options;
};

// Answers requests until the thread is aborted, which happens only while it
// waits: a request is always answered whole.
void* ServeQueue(void* arg)
{
    const Service* service = static_cast<const Service*>(arg);
    AbortDeferral hold;
    Receiver receiver(McOpenReceiver(service->queue), McClose);
    if (receiver == nullptr) {
        Say("%s: cannot open the queue", service->queue);
        return nullptr;
    }
    char source[kMcSourceSize];
    char message[4095];
    for (;;) {
        int id = 0;
        hold.Resume();
        const int rc = McReceive(receiver.get(), source, &id, sizeof message, message);
        if (rc != 0)
            poll(nullptr, 0, 1000);  // a queue that cannot be read now: not in a tight loop
        hold.Defer();
        if (rc != 0)
            continue;
        if (id != service->request)
            Say("%s: ignored message %d from %s", service->queue, id, source);
        else if (!McQueueNameValid(source))
            Say("%s: no reply to \"%s\", not a queue name", service->queue, source);
        else
            service->answer(*service->options, source);
    }
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

int Serve(const ServeOptions& options)
{
    if (NPCreateServiceRegistry() != 0) {
        Say("cannot make the notification service's registry");
        return 1;
    }
    // The signals are taken by sigwait below, never by a service thread.
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const Service screenshot = {kScreenshotQueue, kScreenshotRequest, AnswerScreenshot, &options.replies};
    const Service interrogator = {kInterrogatorQueue, kInterrogatorRequest, AnswerInterrogator,
                                  &options.replies};
    std::vector<pthread_t> threads;
    auto start = [&](void* (*fn)(void*), const void* arg) {
        pthread_t t;
        if (pthread_create(&t, nullptr, fn, const_cast<void*>(arg)) == 0)
            threads.push_back(t);
    };
    if (options.screenshot)
        start(ServeQueue, &screenshot);
    if (options.interrogator)
        start(ServeQueue, &interrogator);
    if (!options.vin.empty())
        start(SendVinToSubscribers, options.vin.c_str());
    Say("serving until SIGTERM");

    int signal = 0;
    sigwait(&stop, &signal);
    for (pthread_t t : threads)
        pthread_cancel(t);
    for (pthread_t t : threads)
        pthread_join(t, nullptr);
    Say("stopped by signal %d", signal);
    return 0;
}
