#ifndef LOGTRAWLER_TESTS_RELIABILITY_UNIT_TREE_H
#define LOGTRAWLER_TESTS_RELIABILITY_UNIT_TREE_H

// The files of a folder tree: in the order the utility's folder walks meet
// them, and all at once, to show that a run changed nothing outside what it
// should touch.

#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/unit_env.h"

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

// Every file under `folder` with its content (a link: "-> " and its target;
// anything else: its mode), leaving out the paths that begin with one of
// `except`.
inline std::map<std::string, std::string> TreeContents(const std::string& folder,
                                                       const std::vector<std::string>& except = {})
{
    std::map<std::string, std::string> contents;
    for (const std::string& path : WalkOrder(folder)) {
        bool left_out = false;
        for (const std::string& prefix : except)
            left_out = left_out || path.compare(0, prefix.size(), prefix) == 0;
        if (left_out)
            continue;
        const std::string full = folder + "/" + path;
        struct stat status;
        char target[4096];
        if (lstat(full.c_str(), &status) != 0) {
            contents[path] = "(gone)";
        } else if (S_ISREG(status.st_mode)) {
            contents[path] = ReadFile(full);
        } else if (S_ISLNK(status.st_mode)) {
            const ssize_t n = readlink(full.c_str(), target, sizeof target);
            contents[path] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            contents[path] = "(mode " + std::to_string(status.st_mode) + ")";
        }
    }
    return contents;
}

// The files of the unit folder `unit` that no run may change: all of fs/
// but the stick and the log the update service writes for each request, and
// tmp/ (as "/tmp/...") but the spool, the stubs' record of their signals and
// what `tmp_except` names.
inline std::map<std::string, std::string> Untouchable(const std::string& unit,
                                                      std::vector<std::string> tmp_except = {})
{
    std::map<std::string, std::string> files =
        TreeContents(unit + "/fs", {"usb0/", "rwdata/interrogator/"});
    tmp_except.insert(tmp_except.end(), {"qxmc/", "stub-signals.log"});
    for (const auto& f : TreeContents(unit + "/tmp", tmp_except))
        files["/tmp/" + f.first] = f.second;
    return files;
}

// The paths that differ between two trees: added, removed or changed.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& f : before) {
        const auto now = after.find(f.first);
        if (now == after.end())
            changed.push_back("removed " + f.first);
        else if (now->second != f.second)
            changed.push_back("changed " + f.first);
    }
    for (const auto& f : after) {
        if (before.count(f.first) == 0)
            changed.push_back("added " + f.first);
    }
    return changed;
}

}  // namespace lt_test

#endif
