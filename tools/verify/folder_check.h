#ifndef LOGTRAWLER_VERIFY_FOLDER_CHECK_H
#define LOGTRAWLER_VERIFY_FOLDER_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "verify/problems.h"

// What a file of a run folder is, measured against the folder's manifest.
enum class FileState {
    kIntact,       // its SHA-256 is the manifest's
    kGrown,        // a record of a running autolog: longer than recorded, its first bytes as recorded
    kAltered,      // anything else the manifest lists
    kMissing,      // listed, but no regular file there (or none that can be read)
    kNotInRecord,  // anything in the tree the manifest does not list (MANIFEST.sha256 aside)
};
constexpr size_t kFileStateCount = 5;
const char* FileStateText(FileState state);

struct FileFinding {
    std::string path;  // relative to the run folder, bytes as they are
    FileState state;
    std::string why;   // what is wrong, names in it shown escaped; may be empty
};

// Exit statuses of logtrawler-verify; of several, the highest is the one.
constexpr int kStatusIntact = 0;
constexpr int kStatusAltered = 1;     // a file altered, missing or not in the record, or a faulty record
constexpr int kStatusIncomplete = 2;  // no run that ended in order
constexpr int kStatusUsage = 3;

struct FolderReport {
    std::string folder;          // as the command line and the stick name it, bytes as they are
    std::string tool;            // as run.json names it; empty when unknown
    std::string ending;          // as run.json names it; empty when unknown
    bool has_manifest = false;   // a MANIFEST.sha256 that could be read
    bool complete = false;       // a manifest, a record, and an ending that ends a whole run
    size_t counts[kFileStateCount] = {};
    std::vector<FileFinding> files;  // every file that is not intact
    Problems problems;           // what else is not what a run leaves
};

int FolderStatus(const FolderReport& report);

// Checks the run folder open at `folder_fd` (which stays open), named
// `folder` in the report; `buffer` is for the reads that hash.
FolderReport CheckRunFolder(int folder_fd, const std::string& folder, std::vector<unsigned char>* buffer);

#endif
