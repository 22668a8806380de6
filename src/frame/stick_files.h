#ifndef LOGTRAWLER_FRAME_STICK_FILES_H
#define LOGTRAWLER_FRAME_STICK_FILES_H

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

// The paths noted since the last call, taken: files whose content was
// replaced, and files that were appended to.
struct StickFileNotes {
    std::vector<std::string> replaced;
    std::vector<std::string> appended;
};
StickFileNotes TakeStickFileNotes();

// Starts (or stops) keeping notes; nothing is kept while no record asks.
void KeepStickFileNotes(bool keep);

#endif
