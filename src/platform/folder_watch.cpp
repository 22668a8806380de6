#include "platform/folder_watch.h"

#if LT_HAVE_INOTIFY

#include <sys/inotify.h>
#include <unistd.h>

int WatchFolder(const char* dir)
{
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return -1;
    if (inotify_add_watch(fd, dir, IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadFolderNews(int watch)
{
    alignas(struct inotify_event) char data[4096];
    const ssize_t size = read(watch, data, sizeof data);
    bool gone = false;
    for (ssize_t at = 0; at < size;) {
        const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(data + at);
        gone = gone || (e->mask & IN_IGNORED) != 0;
        at += static_cast<ssize_t>(sizeof *e + e->len);
    }
    return gone;
}

#else

int WatchFolder(const char*)
{
    return -1;
}

bool ReadFolderNews(int)
{
    return false;
}

#endif
