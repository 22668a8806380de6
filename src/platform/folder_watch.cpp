#include "platform/folder_watch.h"

#if LT_HAVE_INOTIFY

#include <sys/inotify.h>
#include <unistd.h>

static_assert(alignof(struct inotify_event) <= alignof(FolderNews), "events are read in place");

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

void ReadFolderNews(int watch, FolderNews* news)
{
    news->size = read(watch, news->data, sizeof news->data);
}

bool FolderWentAway(const FolderNews& news)
{
    for (ssize_t at = 0; at < news.size;) {
        const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(news.data + at);
        if ((e->mask & IN_IGNORED) != 0)
            return true;
        at += static_cast<ssize_t>(sizeof *e + e->len);
    }
    return false;
}

#else

int WatchFolder(const char*)
{
    return -1;
}

void ReadFolderNews(int, FolderNews* news)
{
    news->size = 0;
}

bool FolderWentAway(const FolderNews&)
{
    return false;
}

#endif
