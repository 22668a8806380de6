/*
 * StickFolder holds a descriptor of one folder on the stick. When opening fails it keeps the errno
 * instead, so every later call made through it fails with that cause. OpenRootFolder opens a
 * path's last part from its parent and refuses it when it lies on another device. Enter then walks
 * down one folder at a time, each step refusing a link. List reads the folder through a fresh
 * descriptor so fd_ stays usable.
 */
#include "frame/stick_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/path_format.h"

namespace {

bool OnDeviceOf(int folder, int root)
{
    struct stat here;
    struct stat there;
    return fstat(folder, &here) == 0 && fstat(root, &there) == 0 && here.st_dev == there.st_dev;
}

}  // namespace

int OpenStickFolderAt(int parent, const char* name)
{
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

StickFolder::StickFolder(int parent, const char* name)
    : fd_(OpenStickFolderAt(parent, name)), cause_(fd_ < 0 ? errno : 0)
{
}

StickFolder::StickFolder(StickFolder&& other) noexcept : fd_(other.fd_), cause_(other.cause_)
{
    // AT_FDCWD is negative, so the moved-from object's destructor closes nothing.
    other.fd_ = AT_FDCWD;
}

StickFolder::~StickFolder()
{
    // Closing must not change errno, which a caller may still read after the folder is gone.
    const int kept = errno;
    if (fd_ >= 0)
        close(fd_);
    errno = kept;
}

void StickFolder::Enter(const char* name)
{
    if (!IsOpen())
        return;
    const int inner = OpenStickFolderAt(fd_, name);
    if (inner < 0) {
        Refuse(errno);
        return;
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = inner;
}

void StickFolder::Refuse(int cause)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    cause_ = cause;
}

DIR* StickFolder::List() const
{
    if (!IsOpen()) {
        errno = cause_;
        return nullptr;
    }
    // fdopendir takes over the descriptor it is given, so a new one is opened here rather than
    // handing over fd_.
    const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr && listing >= 0) {
        const int cause = errno;
        close(listing);
        errno = cause;
    }
    return folder;
}

StickFolder OpenRootFolder(const char* path)
{
    StickFolder folder;
    const char* slash = strrchr(path, '/');
    char root[256];
    // The parent is everything before the last slash: for "/fs/usb1/Tolvanmere" it is "/fs/usb1",
    // and for "/x" the length of 1 keeps "/".
    if (slash == nullptr || !FormatPath(root, sizeof root, "%.*s",
                                        static_cast<int>(slash == path ? 1 : slash - path), path)) {
        folder.Refuse(slash == nullptr ? EINVAL : ENAMETOOLONG);
        return folder;
    }
    const int parent = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        folder.Refuse(errno);
        return folder;
    }
    StickFolder inside(parent, slash + 1);
    // A folder on another file system than its parent is refused with EXDEV.
    if (inside.IsOpen() && !OnDeviceOf(inside.fd(), parent))
        inside.Refuse(EXDEV);
    close(parent);
    return inside;
}
