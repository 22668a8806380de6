#include "platform/folder_watch.h"

#if LT_HAVE_INOTIFY

#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(alignof(struct inotify_event) <= alignof(FolderNews), "events are read in place");

namespace {

// The watches this process made, while there is room: the folder each one
// watches and whether a receiver holds it. A folder is known by its device
// and inode, so a folder removed and made again under the same name gets a
// watch of its own.
struct WatchEntry {
    int fd;
    pid_t owner;  // a child of a fork shares the parent's descriptors: never hand them out
    dev_t dev;
    ino_t ino;
    bool held;
};

constexpr int kWatchEntries = 8;

std::mutex g_watch_lock;
WatchEntry g_watches[kWatchEntries];
int g_watch_count = 0;

// The entries stay in the order their watches were made.
void Forget(int at)
{
    for (int next = at + 1; next < g_watch_count; ++next)
        g_watches[next - 1] = g_watches[next];
    --g_watch_count;
}

// Drops what a fork brought from the parent. The child's copies of kept
// watches are closed (the parent's stay open, so the close does not wait);
// one a handle holds is closed when the child closes that handle.
void ForgetInherited()
{
    const pid_t self = getpid();
    for (int at = g_watch_count - 1; at >= 0; --at) {
        if (g_watches[at].owner != self) {
            if (!g_watches[at].held)
                close(g_watches[at].fd);
            Forget(at);
        }
    }
}

int Find(int fd)
{
    for (int at = 0; at < g_watch_count; ++at)
        if (g_watches[at].fd == fd)
            return at;
    return -1;
}

// Closes up to `most` of the watches no one holds, the oldest first.
void CloseKept(int most)
{
    for (int at = 0; at < g_watch_count && most > 0;) {
        if (g_watches[at].held) {
            ++at;
            continue;
        }
        close(g_watches[at].fd);
        Forget(at);
        --most;
    }
}

int NewWatch(const char* dir)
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

}  // namespace

int WatchFolder(const char* dir)
{
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    std::lock_guard<std::mutex> lock(g_watch_lock);
    ForgetInherited();
    for (int at = 0; at < g_watch_count; ++at) {
        WatchEntry& e = g_watches[at];
        if (e.held || e.dev != st.st_dev || e.ino != st.st_ino)
            continue;
        if (DrainFolderNews(e.fd)) {
            e.held = true;
            return e.fd;
        }
        close(e.fd);  // a folder of the same inode that went away
        Forget(at);
        break;
    }
    const int fd = NewWatch(dir);
    if (fd < 0)
        return -1;
    if (g_watch_count == kWatchEntries)
        CloseKept(1);  // room for the newer one
    if (g_watch_count < kWatchEntries)
        g_watches[g_watch_count++] = WatchEntry{fd, getpid(), st.st_dev, st.st_ino, true};
    return fd;
}

void KeepFolderWatch(int watch)
{
    if (watch < 0)
        return;
    std::lock_guard<std::mutex> lock(g_watch_lock);
    ForgetInherited();
    const int at = Find(watch);
    if (at < 0)
        close(watch);
    else
        g_watches[at].held = false;
}

void CloseFolderWatch(int watch)
{
    if (watch < 0)
        return;
    std::lock_guard<std::mutex> lock(g_watch_lock);
    const int at = Find(watch);
    if (at >= 0)
        Forget(at);
    close(watch);
}

void CloseKeptFolderWatches()
{
    std::lock_guard<std::mutex> lock(g_watch_lock);
    ForgetInherited();
    CloseKept(kWatchEntries);
}

void ReadFolderNews(int watch, FolderNews* news)
{
    news->size = read(watch, news->data, sizeof news->data);
}

bool DrainFolderNews(int watch)
{
    FolderNews news;
    struct pollfd waiting = {watch, POLLIN, 0};
    while (poll(&waiting, 1, 0) > 0) {
        ReadFolderNews(watch, &news);
        if (news.size <= 0)
            break;
        if (FolderWentAway(news))
            return false;
    }
    return true;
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

void KeepFolderWatch(int)
{
}

void CloseFolderWatch(int)
{
}

void CloseKeptFolderWatches()
{
}

void ReadFolderNews(int, FolderNews* news)
{
    news->size = 0;
}

bool DrainFolderNews(int)
{
    return true;
}

bool FolderWentAway(const FolderNews&)
{
    return false;
}

#endif
