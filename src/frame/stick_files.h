#ifndef LOGTRAWLER_FRAME_STICK_FILES_H
#define LOGTRAWLER_FRAME_STICK_FILES_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Opens a file on the stick for writing: open(path, flags | O_CLOEXEC, mode).
// While the run record asks for it, what the open does to the file is noted:
// an open that truncates replaces the file's content, one that appends only
// makes it grow. The record hashes a file that only grew from where it left
// it, and every other changed file whole.
int OpenStickFile(const char* path, int flags, mode_t mode);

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
