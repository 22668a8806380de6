/*
 * Records inotify open and modify events on given paths so a test can see which files a routine
 * touched. The constructor maps each watch descriptor to its path, and Events drains the queue
 * into "open <path>" or "modify <path>" lines, skipping folder events.
 */
#include "open_watch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lt_test {

OpenWatch::OpenWatch(const std::vector<std::string>& paths)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    EXPECT_GE(fd_, 0);
    for (const std::string& path : paths) {
        int wd = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_MODIFY);
        EXPECT_GE(wd, 0) << path;
        watched_[wd] = path;
    }
}

OpenWatch::~OpenWatch()
{
    close(fd_);
}

std::vector<std::string> OpenWatch::Events()
{
    std::vector<std::string> events;
    alignas(struct inotify_event) char buffer[8192];
    ssize_t got;
    // The descriptor is nonblocking, so read fails once the queue is empty and the loop ends
    // instead of waiting.
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + got;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(p);
            if ((e->mask & IN_ISDIR) == 0) {
                std::string path = watched_[e->wd];
                if (e->len > 0)
                    path += std::string("/") + e->name;
                events.push_back(((e->mask & IN_OPEN) ? "open " : "modify ") + path);
            }
            // Each record is a fixed header followed by len name bytes, so this steps to the next
            // record.
            p += sizeof(struct inotify_event) + e->len;
        }
    }
    return events;
}

}  // namespace lt_test
