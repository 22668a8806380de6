#ifndef LOGTRAWLER_COLLECTORS_FOLDER_ENTRIES_H
#define LOGTRAWLER_COLLECTORS_FOLDER_ENTRIES_H

#include <dirent.h>
#include <functional>

// Calls `visit` with the name of every entry of the open `folder` but "."
// and "..", in directory order, then closes the folder; it is closed also
// when `visit` lets the I/O error policy's exception pass. A stop asked for
// ends the visit before the next entry.
void VisitEntries(DIR* folder, const std::function<void(const char* name)>& visit);

#endif
