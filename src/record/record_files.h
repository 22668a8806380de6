#ifndef LOGTRAWLER_RECORD_RECORD_FILES_H
#define LOGTRAWLER_RECORD_RECORD_FILES_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The files of the record are written the way anything the desk relies on
// is written: each under a hidden temporary name (".<name>.tmp") in the
// output folder, all of them put on the device, then each renamed into
// place, so that a name only ever holds a whole file; then the renames are
// put on the device.
//
// Each file is written as soon as its text is made; Commit puts them all on
// the device with one flush.
class RecordFiles {
public:
    explicit RecordFiles(int folder_fd) : folder_fd_(folder_fd) {}
    // A temporary file that was not renamed into place is removed.
    ~RecordFiles();
    RecordFiles(const RecordFiles&) = delete;
    RecordFiles& operator=(const RecordFiles&) = delete;

    // Writes the file `name` (kept, not copied), its text the `parts` one
    // after the other, under its temporary name. 0, or -1 with errno set.
    int Write(const char* name, std::initializer_list<std::string_view> parts);

    // Puts the files written on the device, renames them into place in the
    // order they were written and puts the names on the device. 0, or -1
    // with errno set and no temporary file left behind (a file already
    // renamed into place stays).
    int Commit();

private:
    int folder_fd_;
    std::vector<const char*> written_;  // still under their temporary names
};

// The hidden name a file of the record is written under first.
std::string TemporaryRecordName(const char* name);

#endif
