#include "platform/message_center.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/little_endian.h"
#include "platform/page_buffer.h"
#include "platform/stop_signal.h"
#include "platform/thread_abort.h"
#include "platform/whole_write.h"

namespace {

enum class Kind { kSender, kReceiver, kReceiverNotBlocked };

// The spool's own word at the start of every message file.
constexpr char kFileMagic[4] = {'Q', 'X', 'M', 'C'};
constexpr size_t kFileHeaderSize = 76;  // magic, id, length, source

// What a receive leaves at the start of the caller's message buffer: a mark,
// the payload length, whether the payload follows in the buffer itself, and
// the ticket of a payload kept aside.
constexpr char kBufferMagic[4] = {'Q', 'X', 'M', 'B'};
constexpr size_t kBufferHeaderSize = 16;

// Payloads too large for their message buffer, one per buffer, the newest
// last. The cap bounds what stays in memory when callers receive into many
// different buffers.
constexpr size_t kMaxKeptPayloads = 8;

// Without a folder watch a waiting receive looks again this often.
constexpr int kRescanMs = 100;

}  // namespace

struct McQueue {
    Kind kind;
    char name[kMcSourceSize];
    char dir[PATH_MAX];
    int notify_fd;  // the watch on the queue folder, taken at the first wait
};

namespace {

struct KeptPayload {
    const void* buffer;
    uint32_t ticket;
    PageBuffer data;
};

std::mutex g_kept_lock;
std::deque<KeptPayload> g_kept;
std::atomic<uint32_t> g_next_ticket{1};
std::atomic<uint32_t> g_send_seq{0};

const char* SpoolRoot()
{
    const char* root = getenv("QXMC_DIR");
    return root != nullptr && root[0] != '\0' ? root : "/tmp/qxmc";
}

// The root first: a queue folder is made only inside an existing root.
int MakeQueueFolder(const McQueue* q)
{
    if (McMakeFolder(SpoolRoot()) != 0)
        return -1;
    return McMakeFolder(q->dir);
}

McHandle Open(const char* name, Kind kind)
{
    AbortDeferral hold;
    if (!McQueueNameValid(name)) {
        errno = EINVAL;
        return nullptr;
    }
    McQueue* q = new (std::nothrow) McQueue;
    if (q == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    q->kind = kind;
    q->notify_fd = -1;
    snprintf(q->name, sizeof q->name, "%s", name);
    if (!McSpoolPath(q->dir, sizeof q->dir, name)) {
        delete q;
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (MakeQueueFolder(q) != 0) {
        const int err = errno;
        delete q;
        errno = err;
        return nullptr;
    }
    return q;
}

bool IsReceiver(const McQueue* q)
{
    return q != nullptr && (q->kind == Kind::kReceiver || q->kind == Kind::kReceiverNotBlocked);
}

// Reads until all `length` bytes are in: a short read goes on, an end of
// file or a failure stops it.
bool ReadAll(int fd, void* data, size_t length)
{
    char* p = static_cast<char*>(data);
    while (length > 0) {
        ssize_t n = read(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void FileHeader(unsigned char (&header)[kFileHeaderSize], const char* source, int id,
                unsigned length)
{
    memset(header, 0, sizeof header);
    memcpy(header, kFileMagic, sizeof kFileMagic);
    PutLe32(header + 4, static_cast<uint32_t>(id));
    PutLe32(header + 8, length);
    if (source != nullptr)
        memcpy(header + 12, source, strlen(source));
}

// Creates the hidden file of a message, remaking the queue folder once when
// someone removed it since the open.
int CreateHidden(const McQueue* q, const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT && MakeQueueFolder(q) == 0)
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd;
}

int WriteMessageFile(const McQueue* q, const char* hidden, const char* source, int id,
                     const void* payload, unsigned length)
{
    unsigned char header[kFileHeaderSize];
    FileHeader(header, source, id, length);
    int fd = CreateHidden(q, hidden);
    if (fd < 0)
        return -1;
    bool ok = WriteFully(fd, header, sizeof header) >= 0 && WriteFully(fd, payload, length) >= 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(hidden);
        errno = err;
        return -1;
    }
    return 0;
}

// --- Receiving -------------------------------------------------------------

struct Taken {
    int id = 0;
    char source[kMcSourceSize] = {};
    PageBuffer payload;
};

enum class ReadResult { kTaken, kInvalid, kNoMemory };

ReadResult ParseMessage(int fd, Taken* out)
{
    struct stat st;
    unsigned char header[kFileHeaderSize];
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kFileHeaderSize) ||
        !ReadAll(fd, header, sizeof header) || memcmp(header, kFileMagic, sizeof kFileMagic) != 0)
        return ReadResult::kInvalid;
    const uint32_t length = GetLe32(header + 8);
    if (length > kMcMaxPayload || st.st_size != static_cast<off_t>(kFileHeaderSize + length) ||
        memchr(header + 12, '\0', kMcSourceSize) == nullptr)
        return ReadResult::kInvalid;
    if (!out->payload.Allocate(length))
        return ReadResult::kNoMemory;
    if (!ReadAll(fd, out->payload.data(), length))
        return ReadResult::kInvalid;
    out->id = static_cast<int32_t>(GetLe32(header + 4));
    memcpy(out->source, header + 12, kMcSourceSize);
    return ReadResult::kTaken;
}

// Reads a claimed file. A file that is not a message is removed; one that
// cannot be held in memory now is given back to the queue.
ReadResult ReadClaimed(const char* claimed, const char* original, Taken* out)
{
    ReadResult r = ReadResult::kInvalid;
    int fd = open(claimed, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        r = ParseMessage(fd, out);
        close(fd);
    }
    if (r == ReadResult::kNoMemory)
        rename(claimed, original);
    else
        unlink(claimed);
    return r;
}

bool IsMessageName(const char* name)
{
    const size_t n = strlen(name);
    return n > 4 && name[0] != '.' && strcmp(name + n - 4, ".msg") == 0;
}

// The waiting message names in byte order, -1 when the folder cannot be read.
int ListMessages(const McQueue* q, std::vector<std::string>* names)
{
    DIR* dir = opendir(q->dir);
    if (dir == nullptr)
        return -1;
    while (struct dirent* e = readdir(dir)) {
        if (IsMessageName(e->d_name))
            names->push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return 0;
}

// Takes the first message that is still there when we come to claim it.
// 0 taken, 1 the queue is empty, -1 error.
int TakeFirst(const McQueue* q, Taken* out)
{
    std::vector<std::string> names;
    if (ListMessages(q, &names) != 0)
        return errno == ENOENT && MakeQueueFolder(q) == 0 ? 1 : -1;
    for (const std::string& name : names) {
        char original[PATH_MAX], claimed[PATH_MAX];
        if (snprintf(original, sizeof original, "%s/%s", q->dir, name.c_str()) >= PATH_MAX ||
            snprintf(claimed, sizeof claimed, "%s/.%s.taken", q->dir, name.c_str()) >= PATH_MAX)
            continue;
        if (rename(original, claimed) != 0) {
            if (errno == ENOENT)
                continue;  // another receiver was first
            return -1;
        }
        ReadResult r = ReadClaimed(claimed, original, out);
        if (r == ReadResult::kTaken)
            return 0;
        if (r == ReadResult::kNoMemory) {
            errno = ENOMEM;
            return -1;
        }
    }
    return 1;
}

// Leaves the payload where McGetLength and McGetData find it: in the buffer
// when it fits, else aside under the buffer's address.
void Deliver(Taken* taken, unsigned capacity, void* buffer)
{
    const uint32_t length = static_cast<uint32_t>(taken->payload.size());
    const bool fits = length <= capacity - kBufferHeaderSize;
    const uint32_t ticket = g_next_ticket.fetch_add(1);
    unsigned char* b = static_cast<unsigned char*>(buffer);
    memcpy(b, kBufferMagic, sizeof kBufferMagic);
    PutLe32(b + 4, length);
    PutLe32(b + 8, fits ? 1 : 0);
    PutLe32(b + 12, ticket);

    std::lock_guard<std::mutex> hold(g_kept_lock);
    g_kept.erase(std::remove_if(g_kept.begin(), g_kept.end(),
                                [buffer](const KeptPayload& k) { return k.buffer == buffer; }),
                 g_kept.end());
    if (fits) {
        if (length > 0)
            memcpy(b + kBufferHeaderSize, taken->payload.data(), length);
        return;
    }
    g_kept.push_back(KeptPayload{buffer, ticket, std::move(taken->payload)});
    if (g_kept.size() > kMaxKeptPayloads)
        g_kept.pop_front();
}

// Watches the queue folder for messages renamed into it (or written whole by
// a program that writes in place). -1 when the platform cannot watch; the
// wait then looks again every kRescanMs.
int Watch(McQueue* q)
{
    if (q->notify_fd < 0)
        q->notify_fd = WatchFolder(q->dir);
    return q->notify_fd < 0 ? -1 : 0;
}

// When the folder itself went away the watch went with it: the folder is
// made again and watched anew.
void WatchAgain(McQueue* q)
{
    CloseFolderWatch(q->notify_fd);
    q->notify_fd = -1;
    if (MakeQueueFolder(q) == 0)
        Watch(q);
}

void HandleEvents(McQueue* q, const FolderNews& news)
{
    if (FolderWentAway(news))
        WatchAgain(q);
}

// Reads away the news the watch has queued, so that the next wait waits for
// news.
void DrainEvents(McQueue* q)
{
    if (q->notify_fd >= 0 && !DrainFolderNews(q->notify_fd))
        WatchAgain(q);
}

int MsLeft(const struct timespec& deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Waits for news on the queue for at most `ms` (-1: no limit). A wait with
// a limit also ends when a stop is asked for. The wait holds nothing of its
// own, so an abort of the thread may end it here.
void WaitForNews(McQueue* q, int ms, AbortDeferral& hold)
{
    FolderNews news;
    hold.Resume();
    if (q->notify_fd >= 0 && ms < 0) {
        // A plain read, not a poll: ThreadSanitizer loses track of a thread
        // cancelled inside poll, and the aborted VIN thread waits here.
        ReadFolderNews(q->notify_fd, &news);
    } else {
        const int rescan = ms < 0 ? kRescanMs : std::min(ms, kRescanMs);
        struct pollfd watched[2] = {{q->notify_fd, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
        poll(watched, 2, q->notify_fd >= 0 ? ms : rescan);
    }
    hold.Defer();
    HandleEvents(q, news);
}

// The receive of both calls: `timeout_ms` < 0 waits without limit, 0 not at all.
int Receive(McQueue* q, char* source, int* id, unsigned capacity, void* buffer, int timeout_ms)
{
    AbortDeferral hold;
    if (!IsReceiver(q)) {
        errno = EBADF;
        return -1;
    }
    if (buffer == nullptr || capacity < kBufferHeaderSize) {
        errno = EINVAL;
        return -1;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeout_ms > 0) {
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += (timeout_ms % 1000) * 1000000L;
    }
    for (;;) {
        // The watch comes before the look, so a message that arrives
        // between the look and the wait still wakes the wait.
        if (timeout_ms != 0)
            Watch(q);
        DrainEvents(q);
        Taken taken;
        int r = TakeFirst(q, &taken);
        if (r == 0) {
            if (source != nullptr)
                memcpy(source, taken.source, kMcSourceSize);
            if (id != nullptr)
                *id = taken.id;
            Deliver(&taken, capacity, buffer);
            return 0;
        }
        if (r < 0)
            return -1;
        // A stop asked for ends a wait with a limit: the caller is to end
        // its run, not to wait out a service.
        if (timeout_ms > 0 && StopRequested()) {
            errno = EINTR;
            return -1;
        }
        const int left = timeout_ms < 0 ? -1 : MsLeft(deadline);
        if (left == 0) {
            errno = timeout_ms == 0 ? EAGAIN : ETIMEDOUT;
            return -1;
        }
        WaitForNews(q, left, hold);
    }
}

}  // namespace

McHandle McOpenSender(const char* name)
{
    return Open(name, Kind::kSender);
}

McHandle McOpenReceiver(const char* name)
{
    return Open(name, Kind::kReceiver);
}

McHandle McOpenReceiverNotBlocked(const char* name)
{
    return Open(name, Kind::kReceiverNotBlocked);
}

int McSend(McHandle sender, const char* source, int id, const void* payload, unsigned length)
{
    AbortDeferral hold;
    if (sender == nullptr || sender->kind != Kind::kSender) {
        errno = EBADF;
        return -1;
    }
    if ((source != nullptr && strlen(source) >= kMcSourceSize) || (payload == nullptr && length > 0)) {
        errno = EINVAL;
        return -1;
    }
    if (length > kMcMaxPayload) {
        errno = EMSGSIZE;
        return -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char base[64], hidden[PATH_MAX], visible[PATH_MAX];
    snprintf(base, sizeof base, "%020llu-%010d-%010u",
             static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec),
             static_cast<int>(getpid()), g_send_seq.fetch_add(1));
    if (snprintf(hidden, sizeof hidden, "%s/.%s.tmp", sender->dir, base) >= PATH_MAX ||
        snprintf(visible, sizeof visible, "%s/%s.msg", sender->dir, base) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (WriteMessageFile(sender, hidden, source, id, payload, length) != 0)
        return -1;
    if (rename(hidden, visible) != 0) {
        const int err = errno;
        unlink(hidden);
        errno = err;
        return -1;
    }
    return 0;
}

int McReceive(McHandle receiver, char* source, int* id, unsigned capacity, void* buffer)
{
    const bool waits = receiver != nullptr && receiver->kind == Kind::kReceiver;
    return Receive(receiver, source, id, capacity, buffer, waits ? -1 : 0);
}

int McReceiveTimed(McHandle receiver, char* source, int* id, unsigned capacity, void* buffer,
                   int timeout_ms)
{
    return Receive(receiver, source, id, capacity, buffer, timeout_ms < 0 ? 0 : timeout_ms);
}

int McGetLength(const void* buffer)
{
    const unsigned char* b = static_cast<const unsigned char*>(buffer);
    if (b == nullptr || memcmp(b, kBufferMagic, sizeof kBufferMagic) != 0)
        return 0;
    return static_cast<int>(GetLe32(b + 4));
}

int McGetData(const void* buffer, void* dest)
{
    const unsigned char* b = static_cast<const unsigned char*>(buffer);
    if (b == nullptr || dest == nullptr || memcmp(b, kBufferMagic, sizeof kBufferMagic) != 0)
        return -1;
    const uint32_t length = GetLe32(b + 4);
    if (GetLe32(b + 8) == 1) {
        memcpy(dest, b + kBufferHeaderSize, length);
        return 0;
    }
    const uint32_t ticket = GetLe32(b + 12);
    std::lock_guard<std::mutex> hold(g_kept_lock);
    for (const KeptPayload& k : g_kept) {
        if (k.buffer == buffer && k.ticket == ticket && k.data.size() == length) {
            memcpy(dest, k.data.data(), length);
            return 0;
        }
    }
    return -1;
}

int McFlushReceiver(McHandle receiver)
{
    AbortDeferral hold;
    if (!IsReceiver(receiver)) {
        errno = EBADF;
        return -1;
    }
    std::vector<std::string> names;
    if (ListMessages(receiver, &names) != 0)
        return -1;
    for (const std::string& name : names) {
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s", receiver->dir, name.c_str()) < PATH_MAX)
            unlink(path);
    }
    return 0;
}

void McClose(McHandle handle)
{
    AbortDeferral hold;
    if (handle == nullptr)
        return;
    KeepFolderWatch(handle->notify_fd);
    delete handle;
}

bool McQueueNameValid(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '.')
        return false;
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        const char c = name[n];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok || n >= kMcSourceSize - 1)
            return false;
    }
    return true;
}

bool McSpoolPath(char* out, size_t size, const char* relative)
{
    int n = relative == nullptr || relative[0] == '\0' ? snprintf(out, size, "%s", SpoolRoot())
                                : snprintf(out, size, "%s/%s", SpoolRoot(), relative);
    return n >= 0 && static_cast<size_t>(n) < size;
}

int McMakeFolder(const char* path)
{
    if (mkdir(path, 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return -1;
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

bool McIsSenderTo(McHandle handle, const char* name)
{
    return handle != nullptr && handle->kind == Kind::kSender && name != nullptr &&
           strcmp(handle->name, name) == 0;
}

int McSendOnce(const char* queue, const char* source, int id, const void* payload, unsigned length)
{
    McHandle sender = McOpenSender(queue);
    if (sender == nullptr)
        return -1;
    const int rc = McSend(sender, source, id, payload, length);
    const int err = errno;
    McClose(sender);
    errno = err;
    return rc;
}
