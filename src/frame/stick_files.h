#ifndef LOGTRAWLER_FRAME_STICK_FILES_H
#define LOGTRAWLER_FRAME_STICK_FILES_H

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "frame/stick_folder.h"

// Opens a file on the stick for writing: open(path, flags | O_CLOEXEC |
// O_NOFOLLOW, mode), so that a link the stick holds under the file's name is
// never written through (the open fails with ELOOP). While the run record
// asks for it, what the open does to the file is noted: an open that
// truncates replaces the file's content, one that appends only makes it
// grow. The record hashes a file that only grew from where it left it, and
// every other changed file whole.
int OpenStickFile(const char* path, int flags, mode_t mode);

// OpenStickFile for the file `name` of `folder`; `path` is its whole path,
// for the notes. A folder that could not be opened fails the open with the
// folder's cause.
int OpenStickFileIn(const StickFolder& folder, const char* name, const char* path, int flags,
                    mode_t mode);

// The status of the file `name` of `folder` itself, a link's own and not
// its target's. 0, or -1 with errno (the folder's cause when it is not open).
int StatStickFile(const StickFolder& folder, const char* name, struct stat* status);

// Removes the file (or link) `name` of `folder`; folders are never removed.
// 0, or -1 with errno.
int RemoveStickFile(const StickFolder& folder, const char* name);
int RemoveStickFile(const char* path);  // by its whole path

// Makes the folder `path` with mode 0755. A name the stick already holds,
// a link's included, fails it (EEXIST): a folder made is always a new one.
// 0, or -1 with errno.
int MakeStickFolder(const char* path);

// Renames the file `from` of `folder` to `to` in the same folder, replacing
// what `to` named. 0, or -1 with errno.
int RenameStickFile(const StickFolder& folder, const char* from, const char* to);

// Notes that the file at `path` only ever grows at its end from now on (a
// command in the background writing into a file the utility opened for it).
void NoteAppendOnlyFile(const char* path);

// A file its writer hashed while it wrote every byte of it, with the status
// it had when the writer was done: the record takes the digest rather than
// read the file again, as long as the file still has that status.
struct WrittenDigest {
    std::string path;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    ino_t inode = 0;
    std::string sha256;
};

// Notes the digest of the file open as `fd` at `path`, which its writer has
// just finished.
void NoteWrittenDigest(const char* path, int fd, const char* sha256_hex);

// The paths noted since the last call, taken: files whose content was
// replaced, files that were appended to, and the digests writers took.
struct StickFileNotes {
    std::vector<std::string> replaced;
    std::vector<std::string> appended;
    std::vector<WrittenDigest> written;
};
StickFileNotes TakeStickFileNotes();

// Starts (or stops) keeping notes; nothing is kept while no record asks.
// A writer hashes what it writes only while notes are kept.
void KeepStickFileNotes(bool keep);
bool KeepingStickFileNotes();

#endif
