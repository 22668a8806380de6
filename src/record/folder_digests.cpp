#include "record/folder_digests.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "frame/stick_files.h"

namespace {

constexpr size_t kReadSize = 1 << 16;

// A stick keeps times in steps of up to two seconds (FAT): a file or folder
// changed within that long before a listing may change again without its
// time showing it, so it is looked at afresh at the next listing.
constexpr int64_t kRacyNs = 2000000000LL;

int64_t ModificationNs(const struct stat& status)
{
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

int64_t NowNs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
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

// A version no file of any listing has had (see Listing).
uint64_t NewVersion()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

mode_t KindOf(mode_t mode)
{
    return S_ISREG(mode) ? S_IFREG : S_ISDIR(mode) ? S_IFDIR : 0;
}

}  // namespace

// One entry of a folder as the last listing found it.
struct FolderDigests::Entry {
    std::string name;
    std::string key;  // the name, and "/" after a folder's: its place in byte order
    mode_t kind = 0;  // S_IFREG, S_IFDIR, or 0 for anything else
    // A file's status and digest when it was last read.
    bool digested = false;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    ino_t inode = 0;
    std::string sha256;
    uint64_t version = 0;  // see Listing: a new one whenever the digest is taken
    std::unique_ptr<Sha256> resume;  // only for files that only grow
    FileTexts texts;
    std::unique_ptr<Folder> folder;
};

// A folder's entries, sorted by key, and the status they were read at.
struct FolderDigests::Folder {
    Folder(FolderDigests* owner, Folder* parent) : owner(owner), parent(parent) {}
    ~Folder()
    {
        if (watch >= 0)
            owner->Forget(*this);
    }
    FolderDigests* owner;
    Folder* parent;  // null for the output folder itself
    bool read = false;
    int64_t mtime_ns = 0;
    ino_t inode = 0;
    int64_t read_at_ns = 0;
    std::vector<Entry> entries;
    // Watched since it was last looked at, with no news since: what the
    // last listing found in it still stands.
    int watch = -1;
    bool news = true;
    // It holds a file with more than one name: a write through a name
    // elsewhere brings this folder no news.
    bool linked = false;
    // A folder under it had news since it was last looked at or passed over.
    bool news_below = true;
    // Its tree as the last listing gave it: from which place of the listing,
    // how many files and how many of those with a kept digest; and whether
    // all of it was watched, read and hashed, so that while no folder of it
    // has news it stands as it was, in the same place, without being opened.
    size_t first = 0;
    size_t files = 0;
    size_t kept = 0;
    bool settled = false;
};

namespace {

using Entry = FolderDigests::Entry;
using Folder = FolderDigests::Folder;

void SetKind(Entry& entry, mode_t kind, Folder* parent)
{
    if (entry.kind == kind && !entry.key.empty())
        return;
    const std::string name = entry.name;
    entry = Entry();
    entry.name = name;
    entry.kind = kind;
    entry.key = kind == S_IFDIR ? name + "/" : name;
    if (kind == S_IFDIR)
        entry.folder = std::make_unique<Folder>(parent->owner, parent);
}

// Reads the folder's names again, keeping what was known of those that stay.
void ReadNames(int fd, Folder& folder, const std::set<std::string>* left_out, int64_t now_ns)
{
    std::vector<Entry> entries;
    const int listing = dup(fd);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        folder.read = false;
        return;
    }
    // The duplicate shares its position with `fd`.
    rewinddir(dir);
    std::vector<std::string> names;
    while (struct dirent* found = readdir(dir)) {
        const char* name = found->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
            (left_out != nullptr && left_out->count(name) != 0))
            continue;
        names.emplace_back(name);
    }
    closedir(dir);
    // Both in name order, so that one pass finds each name's old entry.
    std::sort(names.begin(), names.end());
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    entries.reserve(names.size());
    auto old = folder.entries.begin();
    for (std::string& name : names) {
        while (old != folder.entries.end() && old->name < name)
            ++old;
        if (old != folder.entries.end() && old->name == name) {
            entries.push_back(std::move(*old++));
        } else {
            entries.emplace_back();
            entries.back().name = std::move(name);
        }
        struct stat status;
        const char* at = entries.back().name.c_str();
        const mode_t kind = fstatat(fd, at, &status, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(status.st_mode) : 0;
        SetKind(entries.back(), kind, &folder);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    folder.entries = std::move(entries);
    folder.read = true;
    folder.read_at_ns = now_ns;
}

}  // namespace

FolderDigests::FolderDigests(std::string folder)
    : folder_(std::move(folder)), top_(std::make_unique<Folder>(this, nullptr))
{
}

FolderDigests::~FolderDigests()
{
    top_.reset();
}

// Whatever had news since the last listing is looked at in this one. When
// news was lost, every folder is.
void FolderDigests::TakeNews()
{
    std::vector<ChangeWatch::News> news;
    if (!watch_.TakeNews(&news)) {
        for (auto& watched : watched_)
            HasNews(*watched.second);
    }
    for (const ChangeWatch::News& n : news) {
        auto watched = watched_.find(n.number);
        if (watched == watched_.end())
            continue;
        HasNews(*watched->second);
        if (n.ended) {
            watched->second->watch = -1;
            watched_.erase(watched);
        }
    }
}

void FolderDigests::HasNews(Folder& folder)
{
    folder.news = true;
    for (Folder* up = folder.parent; up != nullptr && !up->news_below; up = up->parent)
        up->news_below = true;
}

// Watches the folder before it is looked at, so that whatever changes in it
// from here on is news at the next listing.
void FolderDigests::WatchFolder(int fd, Folder& folder)
{
    folder.news = false;
    const int number = watch_.Watch(fd);
    if (number == folder.watch)
        return;
    if (folder.watch >= 0)
        Forget(folder);
    folder.watch = number;
    if (number < 0)
        return;
    // The same folder under another name (moved): only one of the two is
    // watched, the other is looked at again.
    Folder*& holder = watched_[number];
    if (holder != nullptr && holder != &folder)
        holder->watch = -1;
    holder = &folder;
}

void FolderDigests::Forget(Folder& folder)
{
    auto watched = watched_.find(folder.watch);
    if (watched != watched_.end() && watched->second == &folder) {
        watched_.erase(watched);
        watch_.Unwatch(folder.watch);
    }
    folder.watch = -1;
}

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
    written_.clear();
    for (WrittenDigest& digest : notes.written) {
        std::string relative = Relative(digest.path);
        if (!relative.empty())
            written_[relative] = std::move(digest);
    }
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

void FolderDigests::ListFolder(int fd, Folder& folder, const std::string& prefix,
                               const std::set<std::string>* left_out)
{
    // Every folder under it is gone through now, or stands as it was.
    folder.news_below = false;
    folder.settled = false;
    if (!look_at_all_ && folder.read && folder.watch >= 0 && !folder.news && !folder.linked) {
        PassOver(fd, folder, prefix);
        folder.settled = Settled(folder);
        return;
    }
    // A listing of every file is the record of the run's end: no listing
    // follows that a watch would spare a look, and closing a watch costs
    // the run's end a wait of the kernel's (8 to 20 ms here).
    if (!look_at_all_)
        WatchFolder(fd, folder);
    struct stat status;
    if (fstat(fd, &status) != 0) {
        folder.news = true;
        return;
    }
    const int64_t mtime = ModificationNs(status);
    const bool same = folder.read && folder.mtime_ns == mtime && folder.inode == status.st_ino &&
                      folder.read_at_ns - mtime > kRacyNs;
    if (!same)
        ReadNames(fd, folder, left_out, listed_at_ns_);
    folder.mtime_ns = mtime;
    folder.inode = status.st_ino;
    folder.linked = false;
    for (Entry& entry : folder.entries) {
        struct stat now;
        if (fstatat(fd, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone: the folder's time has changed, it is read again next time.
            folder.news = true;
            continue;
        }
        if (KindOf(now.st_mode) != entry.kind) {
            // Replaced by something of another kind: its place in the order
            // may change, so the folder is read again next time.
            folder.read = false;
            SetKind(entry, KindOf(now.st_mode), &folder);
        }
        if (entry.kind == S_IFREG) {
            ++looked_;
            folder.linked = folder.linked || now.st_nlink > 1;
            Digest(fd, entry, prefix, now);
        } else if (entry.kind == S_IFDIR) {
            ListSubfolder(fd, entry, prefix);
        }
    }
    folder.settled = Settled(folder);
}

// Whether the folder's tree, as this listing left it, can stand for itself
// at the next one while none of its folders has news.
bool FolderDigests::Settled(const Folder& folder) const
{
    if (!folder.read || folder.watch < 0 || folder.news || folder.linked)
        return false;
    for (const Entry& entry : folder.entries) {
        if ((entry.kind == S_IFREG && !entry.digested) || (entry.kind == S_IFDIR && !entry.folder->settled))
            return false;
    }
    return true;
}

void FolderDigests::ListSubfolder(int fd, Entry& entry, const std::string& prefix)
{
    Folder& folder = *entry.folder;
    // A settled tree without news, at the place it had: the listing there
    // still holds its files, as they are.
    if (!look_at_all_ && folder.settled && !folder.news && !folder.news_below && listed_ == folder.first &&
        folder.first + folder.files <= listing_.files.size()) {
        listed_ += folder.files;
        kept_ += folder.kept;
        return;
    }
    folder.settled = false;
    const size_t first = listed_;
    const size_t kept = kept_;
    const int sub = openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
        ListFolder(sub, folder, prefix + entry.name + "/", nullptr);
        close(sub);
    }
    folder.first = first;
    folder.files = listed_ - first;
    folder.kept = kept_ - kept;
}

// A folder with no news since it was last looked at: its files are as that
// look found them, and only its folders may hold news.
void FolderDigests::PassOver(int fd, Folder& folder, const std::string& prefix)
{
    for (Entry& entry : folder.entries) {
        if (entry.kind == S_IFREG && entry.digested) {
            Keep(entry, prefix);
        } else if (entry.kind == S_IFREG) {
            // Missing when last looked at (a read that failed): tried again.
            struct stat now;
            if (fstatat(fd, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode)) {
                ++looked_;
                Digest(fd, entry, prefix, now);
            }
        } else if (entry.kind == S_IFDIR) {
            ListSubfolder(fd, entry, prefix);
        }
    }
}

// The listing's next file, its path `prefix` and `name`. The listing is
// filled in the same order from one call to the next, so the strings of the
// last one mostly take the same text again without being made anew.
RecordedFile& FolderDigests::NextFile(const std::string& prefix, const std::string& name, FileTexts* texts,
                                      uint64_t version)
{
    if (listed_ == listing_.files.size()) {
        listing_.files.emplace_back();
        listing_.texts.push_back(nullptr);
        listing_.versions.push_back(0);
    }
    RecordedFile& file = listing_.files[listed_];
    listing_.texts[listed_] = texts;
    listing_.versions[listed_] = version;
    ++listed_;
    file.path.assign(prefix);
    file.path.append(name);
    return file;
}

void FolderDigests::Keep(Entry& entry, const std::string& prefix)
{
    ++kept_;
    // In the same place with the same version: the file as the last listing
    // gave it, which its place still holds.
    if (listed_ < listing_.files.size() && listing_.versions[listed_] == entry.version) {
        listing_.texts[listed_] = &entry.texts;
        ++listed_;
        return;
    }
    RecordedFile& file = NextFile(prefix, entry.name, &entry.texts, entry.version);
    file.size = entry.size;
    file.sha256.assign(entry.sha256);
    file.missing = false;
}

void FolderDigests::Digest(int folder_fd, Entry& entry, const std::string& prefix,
                           const struct stat& status)
{
    const std::string path = prefix + entry.name;
    const bool replaced = !replaced_.empty() && replaced_.count(path) != 0;
    const bool hashed_by_writer = !written_.empty() && TakeWrittenDigest(entry, path, status);
    if (hashed_by_writer || (entry.digested && !replaced && entry.inode == status.st_ino &&
        entry.size == static_cast<uint64_t>(status.st_size) && entry.mtime_ns == ModificationNs(status) &&
        last_listed_at_ns_ - entry.mtime_ns > kRacyNs)) {
        Keep(entry, prefix);
        return;
    }
    if (before_reading_ != nullptr)
        before_reading_(path);
    const int fd = openat(folder_fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now;
    const bool opened = fd >= 0 && fstat(fd, &now) == 0 && S_ISREG(now.st_mode);
    const bool grows = append_only_.count(path) != 0;
    const bool resumes = opened && grows && !replaced && entry.resume != nullptr && entry.inode == now.st_ino &&
                         static_cast<uint64_t>(now.st_size) >= entry.size;
    std::unique_ptr<Sha256> sha = resumes ? std::move(entry.resume) : std::make_unique<Sha256>();
    const uint64_t from = resumes ? entry.size : 0;
    const int64_t added = opened ? AddBytes(fd, from, static_cast<uint64_t>(now.st_size), *sha) : -1;
    if (fd >= 0)
        close(fd);
    char hex[kSha256TextSize];
    if (added < 0 || !sha->PeekHex(hex)) {
        entry.digested = false;
        entry.resume.reset();
        RecordedFile& file = NextFile(prefix, entry.name, nullptr, 0);
        file.size = 0;
        file.sha256.clear();
        file.missing = true;
        return;
    }
    entry.digested = true;
    entry.size = from + static_cast<uint64_t>(added);
    entry.inode = now.st_ino;
    entry.mtime_ns = ModificationNs(now);
    entry.sha256 = hex;
    entry.version = NewVersion();
    entry.resume = grows ? std::move(sha) : nullptr;
    Keep(entry, prefix);
}

// The digest the file's writer took, when the file still has the status
// the writer left it with.
bool FolderDigests::TakeWrittenDigest(Entry& entry, const std::string& path, const struct stat& status)
{
    auto written = written_.find(path);
    if (written == written_.end())
        return false;
    const WrittenDigest& w = written->second;
    if (w.inode != status.st_ino || w.size != static_cast<uint64_t>(status.st_size) ||
        w.mtime_ns != ModificationNs(status))
        return false;
    entry.digested = true;
    entry.size = w.size;
    entry.mtime_ns = w.mtime_ns;
    entry.inode = w.inode;
    entry.sha256 = w.sha256;
    entry.version = NewVersion();
    entry.resume.reset();
    return true;
}

const Listing& FolderDigests::List(int folder_fd, const std::set<std::string>& left_out, bool look_at_all)
{
    look_at_all_ = look_at_all;
    TakeWriterNotes();
    TakeNews();
    last_listed_at_ns_ = listed_at_ns_;
    listed_at_ns_ = NowNs();
    kept_ = 0;
    looked_ = 0;
    listed_ = 0;
    ListFolder(folder_fd, *top_, "", &left_out);
    listing_.files.resize(listed_);
    listing_.texts.resize(listed_);
    listing_.versions.resize(listed_);
    // Files that went are forgotten, so that what is kept never outgrows
    // the folder.
    const std::vector<RecordedFile>& files = listing_.files;
    if (append_only_.size() > files.size()) {
        std::unordered_set<std::string> present;
        for (const RecordedFile& f : files)
            present.insert(f.path);
        for (auto it = append_only_.begin(); it != append_only_.end();)
            it = present.count(*it) != 0 ? std::next(it) : append_only_.erase(it);
    }
    return listing_;
}
