#include "collectors/folder_entries.h"

#include <cstring>

void VisitEntries(DIR* folder, const std::function<void(const char* name)>& visit)
{
    try {
        while (struct dirent* entry = readdir(folder)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            visit(entry->d_name);
        }
    } catch (...) {
        closedir(folder);
        throw;
    }
    closedir(folder);
}
