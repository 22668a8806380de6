#include "record/folder_digests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/stick_files.h"

namespace {

constexpr size_t kReadSize = 1 << 16;

int64_t ModificationNs(const struct stat& status)
{
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// Adds the bytes of `fd` from `from` up to `to` to the digest. The number
// of bytes added, which is less when the file ended sooner; -1 when a read
// failed.
int64_t AddBytes(int fd, uint64_t from, uint64_t to, Sha256& sha)
{
    static thread_local char buffer[kReadSize];
    uint64_t at = from;
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(to - at, sizeof buffer));
        const ssize_t n = pread(fd, buffer, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (!sha.Update(buffer, static_cast<size_t>(n)))
            return -1;
        at += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(at - from);
}

void CloseFolderHandle(DIR* folder, int fd)
{
    if (folder != nullptr)
        closedir(folder);
    else
        close(fd);
}

}  // namespace

FolderDigests::FolderDigests(std::string folder) : folder_(std::move(folder)) {}

std::string FolderDigests::Relative(const std::string& path) const
{
    if (path.compare(0, folder_.size(), folder_) != 0 || path.size() <= folder_.size() ||
        path[folder_.size()] != '/')
        return "";
    // The writers join names with "%s/%s", so a tail that begins with a
    // slash leaves two in a row; the file system reads them as one.
    std::string relative;
    for (size_t i = folder_.size(); i < path.size(); ++i) {
        if (path[i] == '/' && (relative.empty() || relative.back() == '/'))
            continue;
        relative.push_back(path[i]);
    }
    return relative;
}

void FolderDigests::TakeWriterNotes()
{
    StickFileNotes notes = TakeStickFileNotes();
    replaced_.clear();
    for (const std::string& path : notes.replaced)
        replaced_.insert(Relative(path));
    // Files outside the folder (the copies in Tolvanmere) have no relative
    // path and are no concern of the record.
    for (const std::string& path : notes.appended) {
        std::string relative = Relative(path);
        if (!relative.empty())
            append_only_.insert(std::move(relative));
    }
}

void FolderDigests::Walk(int folder_fd, const std::string& prefix,
                         const std::set<std::string>* left_out, std::vector<Listed>* out) const
{
    const int listing = dup(folder_fd);
    DIR* folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0)
            close(listing);
        return;
    }
    // The duplicate shares its position with the caller's descriptor, which
    // an earlier listing may have left at the end.
    rewinddir(folder);
    while (struct dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (left_out != nullptr && left_out->count(name) != 0)
            continue;
        Listed listed;
        if (fstatat(folder_fd, name, &listed.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        listed.path = prefix + name;
        if (S_ISREG(listed.status.st_mode)) {
            out->push_back(std::move(listed));
        } else if (S_ISDIR(listed.status.st_mode)) {
            const int sub = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                Walk(sub, listed.path + "/", nullptr, out);
                close(sub);
            }
        }
    }
    CloseFolderHandle(folder, listing);
}

RecordedFile FolderDigests::Digest(int folder_fd, const Listed& listed)
{
    RecordedFile file;
    file.path = listed.path;
    Known& known = known_[listed.path];
    const bool replaced = replaced_.count(listed.path) != 0;
    const struct stat& status = listed.status;
    if (!replaced && !known.sha256.empty() && known.inode == status.st_ino &&
        known.size == static_cast<uint64_t>(status.st_size) &&
        known.mtime_ns == ModificationNs(status)) {
        file.size = known.size;
        file.sha256 = known.sha256;
        return file;
    }
    const int fd = openat(folder_fd, listed.path.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now;
    if (fd < 0 || fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        if (fd >= 0)
            close(fd);
        known_.erase(listed.path);
        file.missing = true;
        return file;
    }
    const bool grows = append_only_.count(listed.path) != 0;
    const bool resumes = grows && !replaced && known.resume != nullptr &&
                         known.inode == now.st_ino && static_cast<uint64_t>(now.st_size) >= known.size;
    std::unique_ptr<Sha256> sha = resumes ? std::move(known.resume) : std::make_unique<Sha256>();
    const uint64_t from = resumes ? known.size : 0;
    const int64_t added = AddBytes(fd, from, static_cast<uint64_t>(now.st_size), *sha);
    close(fd);
    char hex[kSha256TextSize];
    if (added < 0 || !sha->PeekHex(hex)) {
        known_.erase(listed.path);
        file.missing = true;
        return file;
    }
    known.size = from + static_cast<uint64_t>(added);
    known.inode = now.st_ino;
    known.mtime_ns = ModificationNs(now);
    known.sha256 = hex;
    known.resume = grows ? std::move(sha) : nullptr;
    file.size = known.size;
    file.sha256 = known.sha256;
    return file;
}

std::vector<RecordedFile> FolderDigests::List(int folder_fd, const std::set<std::string>& left_out)
{
    return DigestListing(folder_fd, ListTree(folder_fd, left_out));
}

std::vector<FolderDigests::Listed> FolderDigests::ListTree(int folder_fd,
                                                           const std::set<std::string>& left_out)
{
    std::vector<Listed> listed;
    Walk(folder_fd, "", &left_out, &listed);
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.path < b.path; });
    return listed;
}

std::vector<RecordedFile> FolderDigests::DigestListing(int folder_fd,
                                                       const std::vector<Listed>& listed)
{
    TakeWriterNotes();
    std::vector<RecordedFile> files;
    files.reserve(listed.size());
    for (const Listed& entry : listed)
        files.push_back(Digest(folder_fd, entry));
    // Files that went since the last listing are forgotten, so that what is
    // kept never outgrows the folder.
    if (known_.size() > files.size()) {
        std::unordered_set<std::string> present;
        for (const Listed& entry : listed)
            present.insert(entry.path);
        for (auto it = known_.begin(); it != known_.end();)
            it = present.count(it->first) != 0 ? std::next(it) : known_.erase(it);
        for (auto it = append_only_.begin(); it != append_only_.end();)
            it = present.count(*it) != 0 ? std::next(it) : append_only_.erase(it);
    }
    return files;
}
