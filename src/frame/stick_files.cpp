/*
 * Wraps the utility's file calls on the stick so each goes through a StickFolder descriptor
 * without following links. It also keeps optional notes for the run record in three process-wide
 * collections guarded by one mutex. OpenStickFileIn and NoteAppendOnlyFile add paths by how a file
 * was opened, and NoteWrittenDigest adds a hash with the file's status. TakeStickFileNotes hands
 * all of them over and empties them. KeepStickFileNotes switches the atomic flag that every noting
 * call checks first.
 */
#include "frame/stick_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

std::atomic<bool> g_keep_notes{false};
std::mutex g_notes_lock;
std::unordered_set<std::string> g_replaced;
std::unordered_set<std::string> g_appended;
std::vector<WrittenDigest> g_written;

void Note(std::unordered_set<std::string>& notes, const char* path)
{
    std::lock_guard<std::mutex> hold(g_notes_lock);
    // A set keeps each path once, however many times it is opened.
    notes.emplace(path);
}

// Called only by TakeStickFileNotes, with g_notes_lock held; the vector follows the set's order,
// not the order of the opens.
std::vector<std::string> Drain(std::unordered_set<std::string>& notes)
{
    std::vector<std::string> paths(notes.begin(), notes.end());
    notes.clear();
    return paths;
}

// A folder that could not be opened fails every call in it with its cause.
bool Reachable(const StickFolder& folder)
{
    if (!folder.IsOpen())
        errno = folder.cause();
    return folder.IsOpen();
}

}  // namespace

int OpenStickFile(const char* path, int flags, mode_t mode)
{
    return OpenStickFileIn(StickFolder(), path, path, flags, mode);
}

int OpenStickFileIn(const StickFolder& folder, const char* name, const char* path, int flags,
                    mode_t mode)
{
    if (!Reachable(folder))
        return -1;
    const int fd = openat(folder.fd(), name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 || !g_keep_notes.load())
        return fd;
    // O_TRUNC is checked first, so an open with both truncate and append is noted as replaced.
    if ((flags & O_TRUNC) != 0)
        Note(g_replaced, path);
    else if ((flags & O_APPEND) != 0)
        Note(g_appended, path);
    return fd;
}

int StatStickFile(const StickFolder& folder, const char* name, struct stat* status)
{
    if (!Reachable(folder))
        return -1;
    return fstatat(folder.fd(), name, status, AT_SYMLINK_NOFOLLOW);
}

int RemoveStickFile(const StickFolder& folder, const char* name)
{
    if (!Reachable(folder))
        return -1;
    return unlinkat(folder.fd(), name, 0);
}

int RemoveStickFile(const char* path)
{
    return RemoveStickFile(StickFolder(), path);
}

int MakeStickFolder(const char* path)
{
    return mkdir(path, 0755);
}

int RenameStickFile(const StickFolder& folder, const char* from, const char* to)
{
    if (!Reachable(folder))
        return -1;
    return renameat(folder.fd(), from, folder.fd(), to);
}

void NoteAppendOnlyFile(const char* path)
{
    if (g_keep_notes.load())
        Note(g_appended, path);
}

void NoteWrittenDigest(const char* path, int fd, const char* sha256_hex)
{
    struct stat status;
    if (!g_keep_notes.load() || fstat(fd, &status) != 0)
        return;
    WrittenDigest written;
    written.path = path;
    written.size = static_cast<uint64_t>(status.st_size);
    // Seconds and nanoseconds are folded into one nanosecond count, to be matched against the
    // file's status when the record reads it.
    written.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    written.inode = status.st_ino;
    written.sha256 = sha256_hex;
    std::lock_guard<std::mutex> hold(g_notes_lock);
    g_written.push_back(std::move(written));
}

StickFileNotes TakeStickFileNotes()
{
    std::lock_guard<std::mutex> hold(g_notes_lock);
    StickFileNotes notes;
    notes.replaced = Drain(g_replaced);
    notes.appended = Drain(g_appended);
    notes.written.swap(g_written);
    return notes;
}

bool KeepingStickFileNotes()
{
    return g_keep_notes.load();
}

void KeepStickFileNotes(bool keep)
{
    g_keep_notes = keep;
    // Stopping drops whatever was noted, so a later record starts from nothing.
    if (!keep) {
        std::lock_guard<std::mutex> hold(g_notes_lock);
        g_replaced.clear();
        g_appended.clear();
        g_written.clear();
    }
}
