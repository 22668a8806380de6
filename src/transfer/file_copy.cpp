#include "transfer/file_copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/util_log.h"
#include "platform/compat.h"
#include "platform/whole_write.h"
#include "transfer/copy_support.h"
#include "transfer/gzip_check.h"

namespace {

constexpr size_t kTransferSize = 32768;
// Written bytes are handed to the device in pieces of this size while the
// copy goes on, so that the device writes while the source is still being
// read rather than all of it at the closing flush.
constexpr off_t kWriteBehind = 8 << 20;
const char kWholeCopy[] = "DebugUtilCopyFile";

void CloseBoth(int in, int out)
{
    CloseKeepingErrno(out);
    CloseKeepingErrno(in);
}

// Refuses what is no file, with its line; errno then says so to the policy.
bool RefuseNonFile(const char* source, mode_t mode)
{
    if (IsCopyableType(mode))
        return false;
    LogNotCopied(source, mode);
    errno = EINVAL;
    return true;
}

// Opens the source of a whole copy without blocking on a FIFO or taking a
// terminal, and refuses anything but a file. Its status at the open is the
// one the copy stands for.
int OpenCopySource(const char* source, const struct stat* known, struct stat* status)
{
    struct stat before;
    if (known == nullptr && stat(source, &before) != 0)
        return -1;
    if (RefuseNonFile(source, known != nullptr ? known->st_mode : before.st_mode))
        return -1;
    int fd = open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, status) != 0 || RefuseNonFile(source, status->st_mode)) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int ReportWriteFailure(const char* source, const char* destination, int in, int out)
{
    UtilLog("%s Write()ERROR: %s \n", kWholeCopy, strerror(errno));
    UtilLog("%s Write() failed while copying from %s to %s. Copying stoped\n", kWholeCopy, source,
            destination);
    CloseBoth(in, out);
    return -1;
}

// Starts putting bytes [from, to) of `out` on the device without waiting
// for them; the cache may drop them once written, as a copy is not read back.
void StartWriteBehind(int out, off_t from, off_t to)
{
    writebehind_compat(out, from, to - from);
}

// Moves `in` from its start to its end onto `out`. 0, or -1 after the
// failure lines with both closed.
int MoveBytes(int in, int out, const char* source, const char* destination, int* stick_errno)
{
    char buffer[kTransferSize];
    memset(buffer, 0, sizeof buffer);
    off_t written = 0;
    off_t handed = 0;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            UtilLog("%s read() failed while copying from %s to %s\n", kWholeCopy, source,
                    destination);
            UtilLog("%s read ERROR: %s \n", kWholeCopy, strerror(errno));
            CloseBoth(in, out);
            return -1;
        }
        if (WriteFully(out, buffer, static_cast<size_t>(got)) < 0) {
            *stick_errno = errno;
            return ReportWriteFailure(source, destination, in, out);
        }
        written += got;
        if (written - handed >= kWriteBehind) {
            StartWriteBehind(out, handed, written);
            handed = written;
        }
    }
}

// The whole copy without the I/O error policy, so that each caller runs it
// after its own lines. -1 leaves the cause in errno; `stick_errno` gets it
// when the failing call was one on the destination.
int CopyWhole(const char* source, const char* destination, const struct stat* known,
              int* stick_errno)
{
    *stick_errno = 0;
    fflush(stdout);
    struct stat status;
    int in = OpenCopySource(source, known, &status);
    if (in < 0)
        return -1;
    int out = OpenStickFile(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        *stick_errno = errno;
        CloseKeepingErrno(in);
        return -1;
    }
    if (MoveBytes(in, out, source, destination, stick_errno) != 0)
        return -1;
    // Only a complete copy carries the source's time: the guarded copy takes
    // that time as the mark of a copy that is up to date.
    const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    futimens(out, times);
    if (FlushToDevice(out) != 0) {
        *stick_errno = errno;
        return ReportWriteFailure(source, destination, in, out);
    }
    CloseBoth(in, out);
    return 0;
}

// A core dump is tested on its way to a stick folder ending in "dumps"; the
// verdict lands in that folder.
void TestCoreDumpBeforeCopy(const char* source, const char* destination)
{
    char folder[255] = {};
    strncpy(folder, destination, 254);
    char* dumps = strstr(folder, "dumps");
    if (dumps == nullptr)
        return;
    char* slash = strchr(dumps, '/');
    if (slash == nullptr)
        return;
    *slash = '\0';
    RunGzipTest(source, folder);
}

}  // namespace

int DebugUtilCopyFile(const char* source, const char* destination)
{
    int stick_errno = 0;
    int result = CopyWhole(source, destination, nullptr, &stick_errno);
    if (result != 0)
        EndRunIfStickFull(stick_errno);
    return result;
}

int DebugToolCopyFile(const char* source, const char* destination)
{
    if (FileExists(source) == 0)
        return -1;
    struct stat source_status;
    if (stat(source, &source_status) != 0) {
        UtilLog("Error: stat64(...) returned error for %s\n", source);
        return -1;
    }
    if (!IsCopyableType(source_status.st_mode)) {
        LogNotCopied(source, source_status.st_mode);
        return -1;
    }
    if (FileExists(destination) == 1) {
        struct stat copy_status;
        if (stat(destination, &copy_status) != 0) {
            DebugToolHandleIOError();
            return -1;
        }
        if (SameModificationTime(copy_status, source_status))
            return -1;  // up to date; nothing failed, so no policy
    }
    if (strstr(source, "core.gz") != nullptr)
        TestCoreDumpBeforeCopy(source, destination);
    int stick_errno = 0;
    if (CopyWhole(source, destination, &source_status, &stick_errno) == 0)
        return 0;
    UtilLog("Failed to copy the files %s to %s \n", source, destination);
    DebugToolHandleIOError();
    return -1;
}
