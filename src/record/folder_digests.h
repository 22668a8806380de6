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

#include "collectors/sha256.h"
#include "record/recorded_file.h"

// The regular files of an output folder tree with their SHA-256, kept from
// one listing to the next: autolog lists its folder after every cycle, and
// only what changed since is read again. A file that only grew (the stick
// writers say which: frame/stick_files) is hashed on from where it was.
class FolderDigests {
public:
    // `folder` is the output folder's path as the writers name its files.
    explicit FolderDigests(std::string folder);

    // Every regular file of the tree under the open folder `folder_fd`, by
    // path relative to it (byte order), without following links; the names
    // in `left_out` are passed over at the top of the tree. A file that
    // goes between the listing and its hash is listed as missing.
    std::vector<RecordedFile> List(int folder_fd, const std::set<std::string>& left_out);

    // The two halves of List: the tree's files as found, then their digests.
    struct Listed {
        std::string path;
        struct stat status;
    };
    std::vector<Listed> ListTree(int folder_fd, const std::set<std::string>& left_out);
    std::vector<RecordedFile> DigestListing(int folder_fd, const std::vector<Listed>& listed);

    // Files whose digest is kept (bounded by the folder's file count).
    size_t Kept() const { return known_.size(); }

private:
    struct Known {
        uint64_t size = 0;
        int64_t mtime_ns = 0;
        ino_t inode = 0;
        std::string sha256;
        std::unique_ptr<Sha256> resume;  // only for files that only grow
    };

    void TakeWriterNotes();
    void Walk(int folder_fd, const std::string& prefix, const std::set<std::string>* left_out,
              std::vector<Listed>* out) const;
    RecordedFile Digest(int folder_fd, const Listed& listed);
    std::string Relative(const std::string& path) const;

    std::string folder_;
    std::unordered_map<std::string, Known> known_;
    std::unordered_set<std::string> append_only_;
    std::unordered_set<std::string> replaced_;
};

#endif
