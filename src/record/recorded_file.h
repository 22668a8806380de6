#ifndef LOGTRAWLER_RECORD_RECORDED_FILE_H
#define LOGTRAWLER_RECORD_RECORDED_FILE_H

#include <cstdint>
#include <string>

// One regular file of an output folder tree as the run record lists it.
struct RecordedFile {
    std::string path;    // relative to the output folder, the name's bytes as they are
    uint64_t size = 0;
    std::string sha256;  // 64 lowercase hex characters; empty when missing
    bool missing = false;  // listed, then gone before it could be hashed
};

#endif
