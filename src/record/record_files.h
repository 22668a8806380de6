#ifndef LOGTRAWLER_RECORD_RECORD_FILES_H
#define LOGTRAWLER_RECORD_RECORD_FILES_H

#include <string>

// Writes `text` as the file `name` of the open folder `folder_fd` the way
// anything the desk relies on is written: under the hidden name
// ".<name>.tmp", flushed to the device, then renamed into place, so that the
// name only ever holds a whole file. 0, or -1 with errno set and no
// temporary file left behind.
int WriteRecordFile(int folder_fd, const char* name, const std::string& text);

// The hidden name WriteRecordFile writes `name` under first.
std::string TemporaryRecordName(const char* name);

#endif
