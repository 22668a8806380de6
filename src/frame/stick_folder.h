#ifndef LOGTRAWLER_FRAME_STICK_FOLDER_H
#define LOGTRAWLER_FRAME_STICK_FOLDER_H

#include <dirent.h>
#include <fcntl.h>

// Opens `name` in the folder `parent` (AT_FDCWD: `name` is a path) as a
// folder, never through a link in its last component. A descriptor, or -1
// with errno.
int OpenStickFolderAt(int parent, const char* name);

// A folder on the stick held open while the object lives, so that the files
// in it are reached by name from its descriptor: a link put in the folder's
// place, or in the place of a folder on the way to it, leads nowhere. The
// stick is outside input, and the tools write and remove as root.
class StickFolder {
public:
    // No folder: files are reached by their whole path (AT_FDCWD).
    StickFolder() = default;
    // Opens `name` in `parent` as OpenStickFolderAt does.
    StickFolder(int parent, const char* name);
    StickFolder(StickFolder&& other) noexcept;
    StickFolder(const StickFolder&) = delete;
    StickFolder& operator=(const StickFolder&) = delete;
    StickFolder& operator=(StickFolder&&) = delete;
    ~StickFolder();

    // Goes down into the folder `name` of this one, opened the same way.
    void Enter(const char* name);
    // Gives the folder up as one that could not be opened for `cause`.
    void Refuse(int cause);

    // The descriptor files are reached from: the folder, or AT_FDCWD; -1
    // when the folder could not be opened, and cause() then says why.
    int fd() const { return fd_; }
    bool IsOpen() const { return fd_ != -1; }
    int cause() const { return cause_; }
    // The folder's entries, read from a descriptor of their own (closedir
    // closes it); null with errno when the folder cannot be read.
    DIR* List() const;

private:
    int fd_ = AT_FDCWD;
    int cause_ = 0;
};

// The folder `path` ("<root>/Tolvanmere") when it lies in its root as a
// folder of the root's own file system: not a link, nor a folder of another
// file system mounted there, either of which could lead writes and removals
// into the unit. Otherwise not open, with the cause (ENOENT: nothing there;
// EXDEV: another file system).
StickFolder OpenRootFolder(const char* path);

#endif
