#ifndef LOGTRAWLER_RECORD_RECORD_FILES_H
#define LOGTRAWLER_RECORD_RECORD_FILES_H

#include <string>
#include <vector>

// The files of the record are written the way anything the desk relies on
// is written: each under a hidden temporary name (".<name>.tmp") in the
// output folder, all of them put on the device, then each renamed into
// place, so that a name only ever holds a whole file; then the renames are
// put on the device.

// One file of the record: its name and its text.
struct RecordFileText {
    const char* name;
    const std::string* text;
};

// Writes the files into the open folder `folder_fd` in that way, in order.
// 0, or -1 with errno set and no temporary file left behind (a file already
// renamed into place stays).
int WriteRecordFiles(int folder_fd, const std::vector<RecordFileText>& files);

// The hidden name a file of the record is written under first.
std::string TemporaryRecordName(const char* name);

#endif
