#ifndef LOGTRAWLER_VERIFY_FOLDER_ACCESS_H
#define LOGTRAWLER_VERIFY_FOLDER_ACCESS_H

// Reading a run folder without ever leaving it or blocking in it: a path is
// opened one component at a time from the run folder's descriptor with
// O_NOFOLLOW, so a link anywhere on the way is refused rather than
// followed, and only a regular file is ever opened for reading.

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <vector>

// How a folder inside a run folder is opened: never through a link.
constexpr int kNoFollowFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The size of the reads that hash a file.
constexpr size_t kHashReadSize = 1 << 20;

// The most bytes of run.json or of the manifest that are read; a run with
// tens of thousands of files and cycles stays far below it.
constexpr size_t kMaxRecordSize = 64u << 20;

// What an entry of type `mode` (S_IFMT bits) is, for a line: "a symbolic
// link", "a FIFO", "a folder"...
const char* KindText(mode_t mode);

// Opens the regular file at `path` below the folder `folder_fd` for reading.
// Returns its descriptor, or -1 with `why` saying what stands there
// instead ("not there", "a symbolic link, not followed", "a FIFO"...).
int OpenFileBeneath(int folder_fd, const std::string& path, std::string* why);

// Reads the whole of an opened file of at most `cap` bytes into `text`;
// false with `why` for a larger file or a failed read.
bool ReadCappedFile(int fd, size_t cap, std::string* text, std::string* why);

// The SHA-256 of an opened file, and when the file is longer than `prefix`
// bytes also the SHA-256 of its first `prefix` bytes (what it held when a
// record of a running autolog was written); both in one pass.
struct FileDigest {
    uint64_t size = 0;
    std::string sha256;
    std::string prefix_sha256;  // empty unless the file is longer than the prefix
};
bool HashFile(int fd, uint64_t prefix, std::vector<unsigned char>* buffer, FileDigest* digest,
              std::string* why);

#endif
