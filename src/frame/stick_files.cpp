#include "frame/stick_files.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unordered_set>

namespace {

std::atomic<bool> g_keep_notes{false};
std::mutex g_notes_lock;
std::unordered_set<std::string> g_replaced;
std::unordered_set<std::string> g_appended;

void Note(std::unordered_set<std::string>& notes, const char* path)
{
    std::lock_guard<std::mutex> hold(g_notes_lock);
    notes.emplace(path);
}

std::vector<std::string> Drain(std::unordered_set<std::string>& notes)
{
    std::vector<std::string> paths(notes.begin(), notes.end());
    notes.clear();
    return paths;
}

}  // namespace

int OpenStickFile(const char* path, int flags, mode_t mode)
{
    const int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0 || !g_keep_notes.load())
        return fd;
    if ((flags & O_TRUNC) != 0)
        Note(g_replaced, path);
    else if ((flags & O_APPEND) != 0)
        Note(g_appended, path);
    return fd;
}

void NoteAppendOnlyFile(const char* path)
{
    if (g_keep_notes.load())
        Note(g_appended, path);
}

StickFileNotes TakeStickFileNotes()
{
    std::lock_guard<std::mutex> hold(g_notes_lock);
    StickFileNotes notes;
    notes.replaced = Drain(g_replaced);
    notes.appended = Drain(g_appended);
    return notes;
}

void KeepStickFileNotes(bool keep)
{
    g_keep_notes = keep;
    if (!keep) {
        std::lock_guard<std::mutex> hold(g_notes_lock);
        g_replaced.clear();
        g_appended.clear();
    }
}
