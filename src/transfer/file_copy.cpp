#include "transfer/file_copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/compat.h"
#include "platform/stop_signal.h"
#include "platform/whole_write.h"
#include "transfer/copy_support.h"
#include "transfer/gzip_check.h"
#include "transfer/sha256.h"

namespace {

constexpr size_t kTransferSize = 32768;
// Written bytes are handed to the device in pieces of this size while the
// copy goes on, so that the device writes while the source is still being
// read rather than all of it at the closing flush.
constexpr off_t kWriteBehind = 8 << 20;
// What a copy that leaves its flush to a walk still has to write out, from
// this size on, is handed to the device as the copy ends.
constexpr off_t kHandOverAtEnd = 1 << 20;
const char kWholeCopy[] = "DebugUtilCopyFile";

// Where a copy goes: the file `name` of `folder` (a folder held open, or
// none for a whole path), and its whole path for the lines and the notes.
struct CopyTarget {
    const StickFolder& folder;
    const char* name;
    const char* path;
};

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

void ReportWriteFailure(const char* source, const char* destination)
{
    UtilLog("%s Write()ERROR: %s \n", kWholeCopy, strerror(errno));
    UtilLog("%s Write() failed while copying from %s to %s. Copying stoped\n", kWholeCopy, source,
            destination);
}

// The line for a file the stick's file system cannot hold; errno says so.
void ReportTooLarge(const char* source, const struct stat& status)
{
    UtilLog("File : %s, Size : %lld too large for the stick, not copied\n", source,
            static_cast<long long>(status.st_size));
    errno = EFBIG;
}

// How many bits the file system holding `to` gives a file's size; -1 when
// it does not say.
long FileSizeBits(const CopyTarget& to)
{
    if (to.folder.fd() >= 0)
        return fpathconf(to.folder.fd(), _PC_FILESIZEBITS);
    char folder[256] = {};
    strncpy(folder, to.path, sizeof folder - 1);
    char* slash = strrchr(folder, '/');
    if (slash == folder)
        slash[1] = '\0';
    else if (slash != nullptr)
        *slash = '\0';
    return pathconf(slash != nullptr ? folder : ".", _PC_FILESIZEBITS);
}

// The stick's file system says how many bits a file's size may take: FAT32
// answers 32, and as its size field is unsigned, files up to 4 GiB - 1 fit.
// A copy that cannot fit fails at once, not after 4 GiB written in vain.
bool FitsOnStick(const CopyTarget& to, const struct stat& status)
{
    if (static_cast<unsigned long long>(status.st_size) <= 0xFFFFFFFFull || !to.folder.IsOpen())
        return true;
    const long bits = FileSizeBits(to);
    return bits < 0 || bits > 32;
}

// What a failed whole copy left under `destination` is part of the source,
// which would pass for a copy of it: it goes, and errno stays the failure's.
void RemovePartialCopy(const CopyTarget& to)
{
    const int cause = errno;
    if (RemoveStickFile(to.folder, to.name) == 0)
        UtilLog("Partial copy %s removed\n", to.path);
    errno = cause;
}

// Starts putting bytes [from, to) of `out` on the device without waiting
// for them; the cache may drop them once written, as a copy is not read back.
void StartWriteBehind(int out, off_t from, off_t to)
{
    writebehind_compat(out, from, to - from);
}

// One whole copy on its way: both ends, the source's status at its open,
// and how far the copy has come.
struct WholeCopy {
    const char* source;
    const char* destination;  // the whole path of `target`, for the lines
    const CopyTarget& target;
    struct stat status;
    int in;
    int out;
    off_t written;  // bytes written to `out`
    off_t handed;   // of them, bytes handed to the device
    int stick_errno;  // the cause of a failed call on the destination
    // The digest of what is written, taken on the way while the run's
    // record wants it: the record then need not read the copy again.
    Sha256* digest = nullptr;
};

void NoteWriteFailure(WholeCopy& copy)
{
    copy.stick_errno = errno;
    ReportWriteFailure(copy.source, copy.destination);
}

// Moves `in` from its start to its end onto `out`. 0, or -1 after the
// failure lines; both stay open.
int MoveBytes(WholeCopy& copy)
{
    char buffer[kTransferSize];
    memset(buffer, 0, sizeof buffer);
    for (;;) {
        // A stop ends the copy between two pieces; the part written goes.
        if (StopRequested()) {
            errno = EINTR;
            return -1;
        }
        ssize_t got = read(copy.in, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            UtilLog("%s read() failed while copying from %s to %s\n", kWholeCopy, copy.source,
                    copy.destination);
            UtilLog("%s read ERROR: %s \n", kWholeCopy, strerror(errno));
            return -1;
        }
        if (WriteFully(copy.out, buffer, static_cast<size_t>(got)) < 0) {
            NoteWriteFailure(copy);
            if (copy.stick_errno == EFBIG)
                ReportTooLarge(copy.source, copy.status);
            return -1;
        }
        if (copy.digest != nullptr)
            copy.digest->Update(buffer, static_cast<size_t>(got));
        copy.written += got;
        CountBytesCopied(got);
        if (copy.written - copy.handed >= kWriteBehind) {
            StartWriteBehind(copy.out, copy.handed, copy.written);
            copy.handed = copy.written;
        }
    }
}

// Gives the finished copy its source's time and puts it on the device, or,
// for a walk that flushes the stick once for many files, hands the rest of
// it to the device without waiting.
int FinishCopy(WholeCopy& copy, bool flush)
{
    // Only a complete copy carries the source's time: the guarded copy takes
    // that time as the mark of a copy that is up to date. Both times are
    // given, as FUSE drivers built on libfuse 2 (fusefat) take a time only
    // when both come.
    const struct timespec times[2] = {copy.status.st_atim, copy.status.st_mtim};
    futimens(copy.out, times);
    if (!flush) {
        // Small files are left to the walk's flush, which writes them out
        // together; handing each over alone costs a device request apiece.
        if (copy.written - copy.handed >= kHandOverAtEnd)
            StartWriteBehind(copy.out, copy.handed, copy.written);
        return 0;
    }
    if (FlushToDevice(copy.out) == 0)
        return 0;
    NoteWriteFailure(copy);
    return -1;
}

// Hands the digest taken on the way to the run's record, with the status
// the copy has now that it is done.
void NoteCopyDigest(WholeCopy& copy)
{
    char hex[kSha256TextSize];
    if (copy.digest != nullptr && copy.digest->FinishHex(hex))
        NoteWrittenDigest(copy.destination, copy.out, hex);
}

// Opens both ends; the destination only once the source is open and fits.
int OpenBothEnds(WholeCopy& copy, const struct stat* known)
{
    copy.in = OpenCopySource(copy.source, known, &copy.status);
    if (copy.in < 0)
        return -1;
    if (!FitsOnStick(copy.target, copy.status)) {
        ReportTooLarge(copy.source, copy.status);
        copy.stick_errno = EFBIG;
        CloseKeepingErrno(copy.in);
        return -1;
    }
    copy.out = OpenStickFileIn(copy.target.folder, copy.target.name, copy.target.path,
                               O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (copy.out >= 0)
        return 0;
    copy.stick_errno = errno;
    CloseKeepingErrno(copy.in);
    return -1;
}

// The whole copy without the I/O error policy, so that each caller runs it
// after its own lines. -1 leaves the cause in errno; `stick_errno` gets it
// when the failing call was one on the destination. A copy that fails once
// its destination exists leaves no destination. With `written` the copy is
// not flushed on its own (see CopyFileForWalk) and its size goes there.
int CopyWhole(const char* source, const CopyTarget& to, const struct stat* known, int* stick_errno,
              long long* written = nullptr)
{
    fflush(stdout);
    WholeCopy copy{source, to.path, to, {}, -1, -1, 0, 0, 0};
    std::unique_ptr<Sha256> digest(KeepingStickFileNotes() ? new Sha256 : nullptr);
    copy.digest = digest.get();
    int result = OpenBothEnds(copy, known);
    if (result == 0) {
        result = MoveBytes(copy) == 0 && FinishCopy(copy, written == nullptr) == 0 ? 0 : -1;
        if (result == 0)
            NoteCopyDigest(copy);
        CloseBoth(copy.in, copy.out);
        if (result != 0)
            RemovePartialCopy(to);
    }
    *stick_errno = copy.stick_errno;
    if (result == 0 && written != nullptr)
        *written = copy.written;
    return result;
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
    return DebugUtilCopyFileInto(source, StickFolder(), destination, destination);
}

int DebugUtilCopyFileInto(const char* source, const StickFolder& folder, const char* name,
                          const char* destination)
{
    int stick_errno = 0;
    int result = CopyWhole(source, CopyTarget{folder, name, destination}, nullptr, &stick_errno);
    if (result != 0)
        EndRunIfStickFull(stick_errno);
    return result;
}

namespace {

// The destination of the guarded copy stays as it is unless it is a file
// that is not up to date: a link, a FIFO or a device the stick holds under
// its name is neither followed nor opened. True when the copy goes ahead.
bool DestinationToReplace(const CopyTarget& to, const struct stat& source_status)
{
    struct stat copy_status;
    if (StatStickFile(to.folder, to.name, &copy_status) != 0)
        return true;  // none there; a failure shows where the copy opens it
    if (!S_ISREG(copy_status.st_mode)) {
        UtilLog("File : %s, Mode : %d not replaced\n", to.path,
                static_cast<int>(copy_status.st_mode));
        return false;
    }
    return !CopyIsUpToDate(copy_status, source_status);  // up to date: nothing failed, no policy
}

// The guarded copy; `written` as in CopyWhole.
int GuardedCopy(const char* source, const CopyTarget& to, long long* written)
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
    if (!DestinationToReplace(to, source_status))
        return -1;
    if (strstr(source, "core.gz") != nullptr)
        TestCoreDumpBeforeCopy(source, to.path);
    int stick_errno = 0;
    if (CopyWhole(source, to, &source_status, &stick_errno, written) == 0)
        return 0;
    UtilLog("Failed to copy the files %s to %s \n", source, to.path);
    DebugToolHandleIOError();
    return -1;
}

}  // namespace

int DebugToolCopyFile(const char* source, const char* destination)
{
    return DebugToolCopyFileInto(source, StickFolder(), destination, destination);
}

int CopyFileForWalk(const char* source, const char* destination, long long* written)
{
    *written = 0;
    const StickFolder by_path;
    return GuardedCopy(source, CopyTarget{by_path, destination, destination}, written);
}

int DebugToolCopyFileInto(const char* source, const StickFolder& folder, const char* name,
                          const char* destination)
{
    return GuardedCopy(source, CopyTarget{folder, name, destination}, nullptr);
}
