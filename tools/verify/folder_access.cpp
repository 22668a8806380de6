/*
 * Opens and reads files named by a relative path below an already open folder, without following a
 * symbolic link at any step. OpenFileBeneath walks the path one component at a time with openat.
 * It checks that the final name is a regular file both before and after opening it, and explains
 * each failure through WhyNotOpened. The descriptor it returns is then read to the end by
 * ReadCappedFile or HashFile, which put a reason in `why` on failure.
 */
#include "verify/folder_access.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record/record_format.h"
#include "transfer/sha256.h"

namespace {

// O_NONBLOCK: should a FIFO or a device be swapped in after the type was
// looked at, the open still returns at once and the check after it refuses.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Why an open of `name` below `dir_fd` failed, looked at without following.
std::string WhyNotOpened(int dir_fd, const char* name, int error, bool on_the_way)
{
    // The failed open's errno arrives as `error` because fstatat here overwrites errno. The reason
    // describes whatever is at the name now.
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? (on_the_way ? "not there (a folder on its way is missing)" : "not there")
                               : strerror(errno);
    if (S_ISLNK(st.st_mode))
        return on_the_way ? "reached through a symbolic link, not followed" : "a symbolic link, not followed";
    if (on_the_way && !S_ISDIR(st.st_mode))
        return std::string("reached through ") + KindText(st.st_mode) + " where a folder should be";
    if (!on_the_way && !S_ISREG(st.st_mode))
        return std::string(KindText(st.st_mode)) + ", not a regular file";
    // The type is the expected one, so the original open error is the reason shown.
    return std::string("cannot be opened: ") + strerror(error);
}

// folder_fd belongs to the caller; only the descriptors opened along the path are closed.
void CloseIfOwned(int fd, int folder_fd)
{
    if (fd != folder_fd)
        close(fd);
}

}  // namespace

const char* KindText(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFLNK: return "a symbolic link";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    }
    return "something of unknown type";
}

int OpenFileBeneath(int folder_fd, const std::string& path, std::string* why)
{
    // The path is checked before anything is opened.
    if (!IsPathInsideFolder(path)) {
        *why = "a path outside the folder";
        return -1;
    }
    int dir_fd = folder_fd;
    size_t start = 0;
    // Each component before a slash is opened as a folder, and the previous one is closed at once.
    // For "a/b/c.log", a is opened, then b (closing a), and c.log is then looked up in b.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        const std::string part = path.substr(start, slash - start);
        const int next = openat(dir_fd, part.c_str(), kNoFollowFolderFlags);
        if (next < 0)
            *why = WhyNotOpened(dir_fd, part.c_str(), errno, true);
        CloseIfOwned(dir_fd, folder_fd);
        if (next < 0)
            return -1;
        dir_fd = next;
        start = slash + 1;
    }
    const char* name = path.c_str() + start;
    struct stat st;
    int fd = -1;
    // The type is checked without following, then the name is opened with O_NOFOLLOW, then the
    // descriptor is checked again. This last check catches a name replaced between the first check
    // and the open.
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        *why = WhyNotOpened(dir_fd, name, errno, false);
    else if ((fd = openat(dir_fd, name, kFileFlags)) < 0)
        *why = WhyNotOpened(dir_fd, name, errno, false);
    else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = std::string(KindText(st.st_mode)) + ", not a regular file";
        close(fd);
        fd = -1;
    }
    CloseIfOwned(dir_fd, folder_fd);
    return fd;
}

// The text is replaced, not appended to. The cap is tested before each append, so with a 1 MiB cap
// a file of exactly 1 MiB is read whole and one byte more fails.
bool ReadCappedFile(int fd, size_t cap, std::string* text, std::string* why)
{
    text->clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::string("cannot be read: ") + strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (text->size() + static_cast<size_t>(n) > cap) {
            *why = "larger than " + std::to_string(cap >> 20) + " MiB; not read";
            return false;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
}

// Reads in kHashReadSize chunks through the caller's buffer. One digest covers every byte and the
// other only the first `prefix` bytes; on the chunk that crosses prefix, only the remaining part
// goes into the head digest.
bool HashFile(int fd, uint64_t prefix, std::vector<unsigned char>* buffer, FileDigest* digest,
              std::string* why)
{
    buffer->resize(kHashReadSize);
    Sha256 whole, head;
    uint64_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer->data(), buffer->size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::string("cannot be read: ") + strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        whole.Update(buffer->data(), static_cast<size_t>(n));
        if (size < prefix)
            head.Update(buffer->data(), static_cast<size_t>(std::min<uint64_t>(prefix - size, n)));
        size += static_cast<uint64_t>(n);
    }
    char text[kSha256TextSize];
    digest->size = size;
    digest->sha256 = whole.FinishHex(text) ? text : "";
    // The prefix digest is kept only when the file is longer than prefix. With prefix 4096, a
    // 4096-byte file gets an empty prefix digest, and a 5000-byte file gets the digest of its
    // first 4096 bytes.
    digest->prefix_sha256 = size > prefix && head.FinishHex(text) ? text : "";
    if (digest->sha256.empty())
        *why = "its SHA-256 could not be computed";
    return !digest->sha256.empty();
}
