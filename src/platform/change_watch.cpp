/*
 * One nonblocking inotify descriptor carries the watches of all folders, and TakeNews drains
 * whatever events are pending into a list of watch numbers. Without inotify nothing can be watched
 * and TakeNews reports news as lost, so callers look at every folder.
 */
#include "platform/change_watch.h"

#if LT_HAVE_INOTIFY

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Every change the header lists, including the folder's own removal or move.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

ChangeWatch::ChangeWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ChangeWatch::~ChangeWatch()
{
    if (fd_ >= 0)
        close(fd_);
}

int ChangeWatch::Watch(int folder_fd)
{
    if (fd_ < 0)
        return -1;
    // The watch is asked for by path; the folder's descriptor names the
    // folder it was opened on, whatever has since become of its path.
    char path[64];
    // 64 bytes hold the prefix and any int.
    snprintf(path, sizeof path, "/proc/self/fd/%d", folder_fd);
    const int number = inotify_add_watch(fd_, path, kChanges | IN_ONLYDIR);
    return number >= 0 ? number : -1;
}

void ChangeWatch::Unwatch(int number)
{
    if (fd_ >= 0 && number >= 0)
        inotify_rm_watch(fd_, number);
}

bool ChangeWatch::TakeNews(std::vector<News>* news)
{
    if (fd_ < 0)
        return false;
    bool whole = true;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 or EAGAIN means the queue is empty; any other error also ends the call,
        // but as lost news.
        if (got <= 0)
            return whole && (got == 0 || errno == EAGAIN);
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // An overflow means the kernel dropped events, so the result becomes false while the
            // rest of the news is still collected.
            if ((e->mask & IN_Q_OVERFLOW) != 0)
                whole = false;
            else
                news->push_back(News{e->wd, (e->mask & IN_IGNORED) != 0});
            // Each event is its header followed by `len` bytes of name.
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
}

#else

ChangeWatch::ChangeWatch() {}
ChangeWatch::~ChangeWatch() {}

int ChangeWatch::Watch(int)
{
    return -1;
}

void ChangeWatch::Unwatch(int) {}

bool ChangeWatch::TakeNews(std::vector<News>*)
{
    return false;
}

#endif
