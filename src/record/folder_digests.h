#ifndef LOGTRAWLER_RECORD_FOLDER_DIGESTS_H
#define LOGTRAWLER_RECORD_FOLDER_DIGESTS_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/stick_files.h"
#include "platform/change_watch.h"
#include "record/recorded_file.h"
#include "transfer/sha256.h"

// What the record writes for one file, kept with it so that a file that did
// not change costs no formatting: the texts stand for `for_digest`.
struct FileTexts {
    std::string for_digest;
    std::string entry;     // its entry of run.json's "files"
    std::string manifest;  // its manifest line
};

// The files of a listing, by path, and beside each its kept texts (null for
// a missing file) and its version: a number that stands for the file's
// path, size and digest together, never given to any other in the process
// (0 for a missing file), so that a version seen before means a file as it
// was then.
struct Listing {
    std::vector<RecordedFile> files;
    std::vector<FileTexts*> texts;
    std::vector<uint64_t> versions;
};

// The regular files of an output folder tree with their SHA-256, kept from
// one listing to the next: autolog lists its folder after every cycle, and
// only what changed since is read again. A folder whose entries did not
// change is not read again either, and one that had no news at all since it
// was last looked at (platform/change_watch) is passed over without asking
// for the status of its files; a whole tree of such folders is not even
// opened. A file that only grew (the stick writers say which:
// frame/stick_files) is hashed on from where it was.
class FolderDigests {
public:
    // `folder` is the output folder's path as the writers name its files.
    explicit FolderDigests(std::string folder);
    ~FolderDigests();

    // Every regular file of the tree under the open folder `folder_fd`, by
    // path relative to it (byte order), without following links; the names
    // in `left_out` are passed over at the top of the tree. A file that
    // goes between the listing and its digest is listed as missing. The
    // listing is kept and filled again by the next call, its texts reused.
    // With `look_at_all`, no folder is passed over for want of news: the
    // status of every file is asked for.
    const Listing& List(int folder_fd, const std::set<std::string>& left_out, bool look_at_all = false);

    // Files whose digest is kept (bounded by the folder's file count).
    size_t Kept() const { return kept_; }
    // Files whose status the last listing asked for: those of the folders
    // it looked at.
    size_t Looked() const { return looked_; }

    // For tests: called with a file's path just before it is read, where a
    // file can go between the listing and its digest.
    void CallBeforeReading(void (*hook)(const std::string& path)) { before_reading_ = hook; }

    struct Folder;
    struct Entry;

private:
    void TakeWriterNotes();
    void TakeNews();
    void HasNews(Folder& folder);
    void WatchFolder(int fd, Folder& folder);
    void Forget(Folder& folder);
    void ListSubfolder(int fd, Entry& entry, const std::string& prefix);
    bool Settled(const Folder& folder) const;
    void PassOver(int fd, Folder& folder, const std::string& prefix);
    RecordedFile& NextFile(const std::string& prefix, const std::string& name, FileTexts* texts,
                           uint64_t version);
    void Keep(Entry& entry, const std::string& prefix);
    void ListFolder(int fd, Folder& folder, const std::string& prefix,
                    const std::set<std::string>* left_out);
    void Digest(int folder_fd, Entry& entry, const std::string& prefix, const struct stat& status);
    bool TakeWrittenDigest(Entry& entry, const std::string& path, const struct stat& status);
    std::string Relative(const std::string& path) const;

    std::string folder_;
    ChangeWatch watch_;
    std::unordered_map<int, Folder*> watched_;  // by the number of its watch
    std::unique_ptr<Folder> top_;
    Listing listing_;
    size_t listed_ = 0;  // how many of listing_'s files this listing has filled
    bool look_at_all_ = false;
    std::unordered_set<std::string> append_only_;
    std::unordered_set<std::string> replaced_;
    std::unordered_map<std::string, WrittenDigest> written_;
    int64_t listed_at_ns_ = 0;       // when the listing began
    int64_t last_listed_at_ns_ = 0;  // when the one before began
    size_t kept_ = 0;
    size_t looked_ = 0;
    void (*before_reading_)(const std::string& path) = nullptr;
};

#endif
