/*
 * Sends the VIN string to every queue subscribed to the VIN topic: once to the existing
 * subscribers by a publication, and then straight to each queue whose subscription appears later
 * in the topic's folder, as reported by inotify. One thread runs SendVinToSubscribers. It keeps
 * thread aborts deferred except around the blocking read, so a send that has begun is finished
 * before the thread can be aborted. The Watch object owns the inotify descriptor.
 */
#include "sim_vin.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/message_center.h"
#include "platform/notification.h"
#include "platform/thread_abort.h"
#include "sim_say.h"

namespace {

// An inotify descriptor closed however the thread ends.
class Watch {
public:
    // inotify_init1 returns -1 on failure; fd_ keeps that value, and callers check fd() < 0 before
    // they use it.
    Watch() : fd_(inotify_init1(IN_CLOEXEC)) {}
    ~Watch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The VIN goes to the named queue alone, with its NUL and with the same sender name and id that
// PublishVin uses. A failed send is passed over without a line, so one queue that cannot be
// reached does not stop the loop.
void SendVin(const char* queue, const char* vin)
{
    if (McSendOnce(queue, "CANShadow", kVinNotification, vin, static_cast<unsigned>(strlen(vin) + 1)) == 0)
        Say("%s: sent the VIN to %s", kVinTopic, queue);
}

}  // namespace

int PublishVin(const char* vin)
{
    return NPPublishNotification(kVinTopic, "CANShadow", kVinNotification, vin,
                                 static_cast<unsigned>(strlen(vin) + 1));
}

void* SendVinToSubscribers(void* arg)
{
    const char* vin = static_cast<const char*>(arg);
    AbortDeferral hold;  // a subscriber is served whole; only the wait is cut short
    char folder[PATH_MAX];
    Watch watch;
    // A subscription is renamed into the topic's folder under the queue's
    // name: watching from before the first publication misses none.
    if (!NPTopicFolder(kVinTopic, folder, sizeof folder) || McMakeFolder(folder) != 0 ||
        watch.fd() < 0 || inotify_add_watch(watch.fd(), folder, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        Say("%s: cannot watch the subscriptions", kVinTopic);
        return nullptr;
    }
    // The publication comes only after the watch is in place, so a subscription made between the
    // two is reached by the publication, by an event or by both.
    Say("%s: sent the VIN to %d subscribed queues", kVinTopic, PublishVin(vin));
    // The buffer is aligned so that each record can be read through an inotify_event pointer.
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        hold.Resume();
        const ssize_t n = read(watch.fd(), events, sizeof events);
        hold.Defer();
        // On EINTR, n is negative, so the record loop below runs zero times and the read is tried
        // again. Any other error ends the thread.
        if (n < 0 && errno != EINTR) {
            Say("%s: watching the subscriptions failed: %s", kVinTopic, strerror(errno));
            return nullptr;
        }
        // Each record is a fixed header followed by e->len name bytes, so the next record starts
        // sizeof *e + len bytes further on.
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(events + at);
            // An event with no name concerns the folder itself. Names that are not valid queue
            // names are skipped.
            if (e->len > 0 && McQueueNameValid(e->name))
                SendVin(e->name, vin);
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
}
