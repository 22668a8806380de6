/*
 * Lists a run folder's tree depth-first through descriptors. ListTree reopens the folder itself,
 * so the caller's descriptor stays open. WalkFolder reads each folder and opens each subfolder
 * relative to its parent. Every entry that is not a folder is kept with its type; links are kept
 * but never entered.
 */
#include "verify/folder_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "verify/folder_access.h"
#include "verify/shown_name.h"

namespace {

// The type of an entry, from the folder listing where it says, otherwise
// looked at without following a link; 0 when it is gone.
mode_t EntryType(DIR* dir, const struct dirent* entry)
{
    // When the listing gives no usable type (DT_UNKNOWN, for example), the entry is looked at with
    // AT_SYMLINK_NOFOLLOW, so a link's own type is what is reported.
    switch (entry->d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    }
    struct stat st;
    // Fails when the entry was removed after readdir returned it; the caller then drops it.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

void WalkFolder(int fd, const std::string& prefix, int depth, std::map<std::string, mode_t>* entries,
                Problems* problems)
{
    // On success the DIR owns fd and closedir closes it; on failure fd is still this function's to
    // close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        problems->Add("folder " + ShownName(prefix) + " cannot be read: " + strerror(errno));
        close(fd);
        return;
    }
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const mode_t type = EntryType(dir, entry);
        const std::string path = prefix + name;
        if (type != S_IFDIR) {
            if (type != 0)
                (*entries)[path] = type;
            continue;
        }
        // The root is walked at depth 0 and its subfolders at depth 1, so a folder at depth 129 is
        // reported and skipped; each level holds its DIR open while deeper ones are walked.
        if (depth + 1 > kMaxTreeDepth) {
            problems->Add("folder " + ShownName(path) + " lies deeper than " +
                          std::to_string(kMaxTreeDepth) + " levels; not walked");
            continue;
        }
        // O_NOFOLLOW makes the open fail if the entry was replaced by a link after it was typed;
        // that is then reported as a folder that cannot be opened.
        const int sub = openat(dirfd(dir), name.c_str(), kNoFollowFolderFlags);
        if (sub < 0)
            problems->Add("folder " + ShownName(path) + " cannot be opened: " + strerror(errno));
        else
            WalkFolder(sub, path + "/", depth + 1, entries, problems);
    }
    closedir(dir);
}

}  // namespace

std::map<std::string, mode_t> ListTree(int folder_fd, Problems* problems)
{
    std::map<std::string, mode_t> entries;
    // "." is reopened because WalkFolder hands its descriptor to fdopendir and closedir closes it,
    // so passing folder_fd would close the caller's.
    const int fd = openat(folder_fd, ".", kNoFollowFolderFlags);
    if (fd < 0)
        problems->Add(std::string("the folder cannot be read: ") + strerror(errno));
    else
        WalkFolder(fd, "", 0, &entries, problems);
    return entries;
}
