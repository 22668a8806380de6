/*
 * Walks an open directory with readdir, passing each name except the two dot entries to a
 * callback, and closes it on every exit.
 */
#include "collectors/folder_entries.h"

#include <cstring>

#include "platform/stop_signal.h"

void VisitEntries(DIR* folder, const std::function<void(const char* name)>& visit)
{
    try {
        // A stop asked for ends the visit before the next entry.
        while (!StopRequested()) {
            struct dirent* entry = readdir(folder);
            if (entry == nullptr)
                break;
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            visit(entry->d_name);
        }
    } catch (...) {
        // The exception is rethrown only after the folder is closed.
        closedir(folder);
        throw;
    }
    closedir(folder);
}
