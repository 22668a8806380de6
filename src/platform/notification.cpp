/*
 * Stands in for the notification service over the message spool. A subscription is a file named
 * after the subscriber's queue inside a topic folder under the registry folder, and it holds the
 * subscriber's process id. Subscribing and unsubscribing need a sender on the service queue and an
 * existing registry, which NPCreateServiceRegistry makes. Publishing lists a topic folder and
 * skips files without a process id. It removes those whose process is gone and sends one message
 * to each remaining queue through McSendOnce.
 */
#include "platform/notification.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/thread_abort.h"

namespace {

constexpr char kRegistry[] = "QX_NPPService/subscriptions";
constexpr size_t kMaxTopic = 63;

// A topic becomes one folder name: its characters are those of a queue name
// plus "/", which is written "%2F"; it cannot start with "." or "/".
bool EncodeTopic(const char* topic, char* out, size_t size)
{
    if (topic == nullptr || topic[0] == '.' || topic[0] == '/' || strlen(topic) > kMaxTopic)
        return false;
    std::string encoded;
    for (const char* c = topic; *c != '\0'; ++c) {
        // McQueueNameValid refuses a leading '.', so the 'x' in front lets it judge one character
        // as if it stood inside a name.
        const char probe[3] = {'x', *c, '\0'};  // a queue name's character?
        if (*c == '/')
            encoded += "%2F";
        else if (McQueueNameValid(probe))
            encoded += *c;
        else
            return false;
    }
    // Each '/' grows by two characters, so "a/b" becomes "a%2Fb". An empty topic or an encoding
    // that does not fit in `out` gives false.
    return !encoded.empty() && snprintf(out, size, "%s", encoded.c_str()) < static_cast<int>(size);
}

bool RegistryPath(char* out, size_t size)
{
    return McSpoolPath(out, size, kRegistry);
}

bool ServicePresent()
{
    char registry[PATH_MAX];
    struct stat st;
    return RegistryPath(registry, sizeof registry) && stat(registry, &st) == 0 &&
           S_ISDIR(st.st_mode);
}

// The subscription file of `queue` under `topic`, after the checks every
// request to the service passes.
bool SubscriptionPath(McHandle sender, const char* queue, const char* topic, char* folder,
                      char* file)
{
    // The checks run in this order, so no topic folder is computed unless the sender is on the
    // service queue, the queue name is valid and the registry exists.
    return McIsSenderTo(sender, kNPServiceQueue) && McQueueNameValid(queue) && ServicePresent() &&
           NPTopicFolder(topic, folder, PATH_MAX) &&
           snprintf(file, PATH_MAX, "%s/%s", folder, queue) < PATH_MAX;
}

// The subscriber's process id is written under a hidden name and renamed,
// so that a publisher never reads half of it.
int WriteSubscription(const char* folder, const char* queue, const char* file)
{
    char hidden[PATH_MAX];
    if (snprintf(hidden, sizeof hidden, "%s/.%s.%d.tmp", folder, queue, static_cast<int>(getpid())) >=
        PATH_MAX)
        return -1;
    int fd = open(hidden, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    char text[16];
    const int n = snprintf(text, sizeof text, "%d", static_cast<int>(getpid()));
    // A short write counts as a failure, and the hidden file is then removed rather than renamed
    // into place.
    const bool ok = write(fd, text, static_cast<size_t>(n)) == n;
    if (close(fd) != 0 || !ok || rename(hidden, file) != 0) {
        unlink(hidden);
        return -1;
    }
    return 0;
}

// The process id a subscription file holds; 0 when it holds none.
pid_t SubscriberPid(const char* file)
{
    char text[16] = {};
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // At most 15 bytes are read into the zeroed buffer, so the text always ends in a NUL.
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    long pid = strtol(text, &end, 10);
    // The whole text must be digits. "123" gives 123, while "123\n" or "abc" give 0.
    return *end == '\0' && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

std::vector<std::string> SubscribedQueues(const char* folder)
{
    std::vector<std::string> queues;
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return queues;
    while (struct dirent* e = readdir(dir)) {
        // Hidden files such as a subscription still being written start with '.', so
        // McQueueNameValid leaves them out.
        if (McQueueNameValid(e->d_name))
            queues.push_back(e->d_name);
    }
    closedir(dir);
    return queues;
}

}  // namespace

int NPSubscribeToNotification(McHandle sender, const char* queue, const char* topic)
{
    AbortDeferral hold;
    char folder[PATH_MAX], file[PATH_MAX];
    if (!SubscriptionPath(sender, queue, topic, folder, file))
        return -1;
    if (McMakeFolder(folder) != 0)
        return -1;
    return WriteSubscription(folder, queue, file);
}

int NPUnsubscribeFromNotification(McHandle sender, const char* queue, const char* topic)
{
    AbortDeferral hold;
    char folder[PATH_MAX], file[PATH_MAX];
    if (!SubscriptionPath(sender, queue, topic, folder, file))
        return -1;
    return unlink(file) == 0 ? 0 : -1;
}

int NPCreateServiceRegistry()
{
    AbortDeferral hold;
    char root[PATH_MAX], service[PATH_MAX], registry[PATH_MAX];
    if (!McSpoolPath(root, sizeof root, "") || !McSpoolPath(service, sizeof service, kNPServiceQueue) ||
        !RegistryPath(registry, sizeof registry))
        return -1;
    // mkdir makes one level only, so each parent is made before the folder inside it.
    if (McMakeFolder(root) != 0 || McMakeFolder(service) != 0)
        return -1;
    return McMakeFolder(registry);
}

int NPPublishNotification(const char* topic, const char* source, int id, const void* payload,
                          unsigned length)
{
    AbortDeferral hold;
    char folder[PATH_MAX];
    if (!NPTopicFolder(topic, folder, sizeof folder))
        return -1;
    int reached = 0;
    for (const std::string& queue : SubscribedQueues(folder)) {
        char file[PATH_MAX];
        if (snprintf(file, sizeof file, "%s/%s", folder, queue.c_str()) >= PATH_MAX)
            continue;
        const pid_t pid = SubscriberPid(file);
        if (pid == 0)
            continue;  // not (yet) a subscription
        // Signal 0 only tests whether the process exists. ESRCH means it is gone, while other
        // failures such as EPERM keep the subscription.
        if (kill(pid, 0) != 0 && errno == ESRCH) {
            unlink(file);
            continue;
        }
        if (McSendOnce(queue.c_str(), source, id, payload, length) == 0)
            ++reached;
    }
    // A topic nobody subscribed to has no folder, opendir fails, and the count is 0.
    return reached;
}

bool NPTopicFolder(const char* topic, char* out, size_t size)
{
    // Every character may become "%2F", so 63 characters need 3 * 63 bytes plus the NUL.
    char encoded[3 * kMaxTopic + 1];
    char relative[sizeof kRegistry + sizeof encoded + 1];
    if (!EncodeTopic(topic, encoded, sizeof encoded))
        return false;
    snprintf(relative, sizeof relative, "%s/%s", kRegistry, encoded);
    return McSpoolPath(out, size, relative);
}
