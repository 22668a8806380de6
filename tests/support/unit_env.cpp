/*
 * Filesystem and process helpers for tests inside the unit sandbox. ResetUnit empties /fs, the
 * stick, /tmp and /unit/dev without entering or removing any mount point. It then clears the
 * utility's global paths, I/O callback and stop state, so no test inherits another's. The other
 * functions read, write, list and remove files, split and count text, run shell commands, and fill
 * a folder until its filesystem has no room left.
 */
#include "support/unit_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "platform/folder_watch.h"
#include "platform/stop_signal.h"

namespace lt_test {

bool InUnitSandbox()
{
    const char* flag = getenv("LT_UNIT_SANDBOX");
    // Both are required: the variable must be exactly "1" and /unit must exist, or the result is
    // false.
    return flag != nullptr && strcmp(flag, "1") == 0 && access("/unit", F_OK) == 0;
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Whatever is mounted below the unit's folders (the stick, a folder of the
// host) is not the unit's: the reset leaves every mount point alone, and so
// never empties what is mounted there. A bind of a host folder may be on the
// same device as the unit's, so the mount table decides, not the device.
std::set<std::string> MountPoints()
{
    std::set<std::string> points;
    std::istringstream table(ReadFile("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // In /proc/self/mountinfo the fifth whitespace-separated field is the mount point, and
        // escaped characters stay as written; lines with fewer fields are skipped.
        if (fields >> id >> parent >> device >> root >> point)
            points.insert(point);
    }
    return points;
}

void RemoveWithinMount(const std::string& path, const std::set<std::string>& mounts)
{
    struct stat status;
    // A mount point is neither entered nor removed, so what is mounted there survives; a failing
    // lstat means the entry is already gone.
    if (mounts.count(path) != 0 || lstat(path.c_str(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        for (const std::string& name : ListDir(path))
            RemoveWithinMount(path + "/" + name, mounts);
    }
    // Children go first, so a folder is empty by now unless it held a mount point, in which case
    // its removal fails and it stays.
    remove(path.c_str());
}

void EmptyFolder(const std::string& folder, const std::vector<std::string>& keep = {})
{
    const std::set<std::string> mounts = MountPoints();
    for (const std::string& name : ListDir(folder)) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end())
            RemoveWithinMount(folder + "/" + name, mounts);
    }
}

}  // namespace

void ResetUnit()
{
    if (!InUnitSandbox())
        abort();  // never clear the host's /fs or /tmp
    // usb0 is left in place here and only its content is emptied next, so the folder itself,
    // mounted or not, survives.
    EmptyFolder("/fs", {"usb0"});
    EmptyFolder("/fs/usb0");
    EmptyFolder("/tmp");
    EmptyFolder("/unit/dev");
    // The utility's globals are cleared too, so an output path, log name or callback from an
    // earlier test does not leak into the next.
    logFileName[0] = '\0';
    g_usboutputpath[0] = '\0';
    update_path[0] = '\0';
    g_iocallback = nullptr;
    ForgetStopForTest();
}

namespace {

std::string ReadAll(FILE* stream)
{
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream)) > 0)
        out.append(buf, n);
    return out;
}

}  // namespace

std::string ReadFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "";
    std::string out = ReadAll(f);
    fclose(f);
    return out;
}

void WriteFile(const std::string& path, const std::string& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    ASSERT_EQ(fclose(f), 0);
}

void MakeDirs(const std::string& path)
{
    // Each prefix that ends before a '/' is made, then the whole path, and existing folders are
    // ignored. For "/a/b" this gives mkdir("/a") and then mkdir("/a/b"); the root itself is
    // skipped because pos starts at 1.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

void RemoveTree(const std::string& path)
{
    // FTW_DEPTH reports a folder's entries before the folder, so each remove meets an already
    // emptied folder. FTW_PHYS removes links instead of following them.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    // Names are sorted, unlike WalkOrder's listing order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text, and every other line keeps
        // its '\n': "a\nb" gives "a\n" and "b".
        if (end == std::string::npos)
            end = text.size() - 1;
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Restarting at at + 1 counts overlapping matches, so "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string CommandOutput(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string out = ReadAll(pipe);
    pclose(pipe);
    return out;
}

int OpenDescriptorCount()
{
    CloseKeptFolderWatches();  // kept for the next receiver, not left behind
    return static_cast<int>(ListDir("/proc/self/fd").size()) - 1;  // minus the listing's own
}

std::string FillUp(const std::string& folder)
{
    const std::string filler = folder + "/.filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return filler;
    static char block[4096];
    // Full 4096-byte writes go on until one falls short, then the size halves down to 1, until no
    // single byte fits. The path is returned even when open fails, so the caller can remove it.
    for (size_t size = sizeof block; size > 0; size /= 2) {
        while (write(fd, block, size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
    return filler;
}

}  // namespace lt_test
