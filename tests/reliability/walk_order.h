#ifndef LOGTRAWLER_TESTS_RELIABILITY_WALK_ORDER_H
#define LOGTRAWLER_TESTS_RELIABILITY_WALK_ORDER_H

// The files of a folder tree as the utility's folder walks meet them.

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lt_test {

// The files (anything but folders) under `folder`, relative to it, in the
// order the folder lists its entries, a subfolder's files where the
// subfolder is listed. Links are not followed.
inline void WalkOrder(const std::string& folder, const std::string& relative,
                      std::vector<std::string>& files)
{
    DIR* dir = opendir((folder + "/" + relative).c_str());
    if (dir == nullptr)
        return;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status;
        if (lstat((folder + "/" + path).c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            WalkOrder(folder, path, files);
        else
            files.push_back(path);
    }
    closedir(dir);
}

inline std::vector<std::string> WalkOrder(const std::string& folder)
{
    std::vector<std::string> files;
    WalkOrder(folder, "", files);
    return files;
}

}  // namespace lt_test

#endif
