/*
 * Holds the helpers shared by the file copies and folder walks: which entry types get copied,
 * joining entry paths, judging whether an existing copy is up to date, and flushing written data
 * to the stick with errno kept for the I/O error policy.
 */
#include "transfer/copy_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "platform/compat.h"

bool IsCopyableType(mode_t mode)
{
    return S_ISREG(mode) || S_ISBLK(mode);
}

void LogNotCopied(const char* path, mode_t mode)
{
    UtilLog("File : %s, Mode : %d not copied\n", path, static_cast<int>(mode));
}

bool JoinEntryPath(char (&path)[255], const char* folder, const char* name)
{
    // The join goes into a 255-byte buffer, and a path that does not fit is refused rather than
    // cut.
    if (FormatPath(path, sizeof path, "%s/%s", folder, name))
        return true;
    UtilLog("Path too long : %s/%s not copied\n", folder, name);
    return false;
}

namespace {

// A time a FAT stick can hold: its modification times are two-second steps.
bool InTwoSecondSteps(const struct timespec& time)
{
    return time.tv_nsec == 0 && time.tv_sec % 2 == 0;
}

}  // namespace

bool CopyIsUpToDate(const struct stat& copy, const struct stat& source)
{
    if (copy.st_size != source.st_size)
        return false;
    const struct timespec& kept = copy.st_mtim;
    const struct timespec& wanted = source.st_mtim;
    if (!InTwoSecondSteps(kept))
        return kept.tv_sec == wanted.tv_sec && kept.tv_nsec == wanted.tv_nsec;
    // Example: a copy at 100 s with 0 ns, and a source at 101.4 s, differ by 1 second and count as
    // up to date; a source at 102 s does not.
    return llabs(static_cast<long long>(kept.tv_sec) - static_cast<long long>(wanted.tv_sec)) <= 1;
}

void CloseKeepingErrno(int fd)
{
    const int cause = errno;
    if (fd >= 0)
        close(fd);
    errno = cause;
}

int FlushFileSystemOf(const char* folder)
{
    // O_DIRECTORY refuses a path that is not a folder.
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = syncfs_compat(fd);
    CloseKeepingErrno(fd);
    return result;
}

void FlushRunStick()
{
    if (g_usboutputpath[0] != '\0')
        FlushFileSystemOf(g_usboutputpath);
}

int FlushToDevice(int fd)
{
    // EINVAL from fsync means the file system cannot flush, which is counted as success.
    if (fsync(fd) == 0 || errno == EINVAL)
        return 0;
    return -1;
}
