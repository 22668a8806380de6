#include "transfer/folder_copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "frame/stick_write.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/stop_signal.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"

namespace {

// One folder of the path the walk is on, from the top down to the folder
// being read.
struct WalkFrame {
    dev_t device;
    ino_t inode;
    const WalkFrame* parent;
};

// The copies a folder copy has made since it last flushed the stick. Files
// are flushed in batches rather than one by one, each flush of a stick
// writing its allocation table and folder entries again: a stick pulled in
// the middle loses at most the batch not yet flushed.
struct CopyBatch {
    unsigned files;
    long long bytes;
};
constexpr unsigned kBatchFiles = 1000;
constexpr long long kBatchBytes = 64ll << 20;

// How a walk treats its files: the guarded copy with its stamped lines, or
// the mirror's tail copy behind the boot filter.
struct WalkRules {
    bool mirror;
    bool filter_by_boot;
    const char* boot_count;
    bool* flush_pending;  // the mirror: set when a file of the walk was written
    CopyBatch* batch;     // the folder copy: its copies not yet flushed
};

// The folder being read and its counterpart on the stick, both open for the
// walk, so that an entry is looked up by its name rather than its whole path.
struct FolderPair {
    const char* source;
    const char* destination;
    DIR* from;
    int to;
};

// An entry that a walk passed over with a line of its own leaves the
// folder's outcome as it was.
constexpr int kOutcomeKept = 1;

int CopyFolder(const char* source, const char* destination, CopyBatch* batch,
               const WalkFrame* parent);
int MirrorFolder(const char* source, const char* destination, bool filter_by_boot,
                 bool* flush_pending, const WalkFrame* parent);

WalkFrame FrameOf(DIR* folder, const WalkFrame* parent)
{
    struct stat status;
    if (fstat(dirfd(folder), &status) != 0)
        return WalkFrame{0, 0, parent};
    return WalkFrame{status.st_dev, status.st_ino, parent};
}

bool OnWalkPath(const WalkFrame* frame, const struct stat& folder)
{
    for (; frame != nullptr; frame = frame->parent) {
        if (frame->device == folder.st_dev && frame->inode == folder.st_ino)
            return true;
    }
    return false;
}

// Puts the batch's copies on the device. A stick that refuses is a failure
// of the walk's own, for the policy.
void FlushBatch(CopyBatch& batch, const char* folder)
{
    if (batch.files == 0)
        return;
    batch = CopyBatch{0, 0};
    if (FlushFileSystemOf(folder) == 0)
        return;
    UtilLog("Failed to flush %s to the stick\n", folder);
    DebugToolHandleIOError();
}

void AddToBatch(CopyBatch& batch, long long written, const char* folder)
{
    ++batch.files;
    batch.bytes += written;
    if (batch.files >= kBatchFiles || batch.bytes >= kBatchBytes)
        FlushBatch(batch, folder);
}

int EnterFolder(const char* source, const char* destination, const struct stat& status,
                const WalkRules& rules, const WalkFrame& here)
{
    if (OnWalkPath(&here, status)) {
        UtilLog("Folder : %s leads back into the walk, not copied\n", source);
        return kOutcomeKept;
    }
    if (DirectoryExists(destination) == 0 && CreateFolder(destination) == -1)
        return -1;
    const WalkFrame child{status.st_dev, status.st_ino, &here};
    if (rules.mirror)
        MirrorFolder(source, destination, rules.filter_by_boot, rules.flush_pending, &child);
    else
        CopyFolder(source, destination, rules.batch, &child);
    return 0;
}

int CopyWalkFile(const char* source, const char* destination, const FolderPair& pair,
                 const char* name, const struct stat& status, const WalkRules& rules)
{
    if (rules.mirror) {
        if (rules.filter_by_boot && DebugToolMatchBootCount(rules.boot_count, name) == -1)
            return 0;
        struct stat copy;
        if (fstatat(pair.to, name, &copy, 0) == 0 && TailAlreadyCopied(status, copy))
            return 0;
        return CopyFileTail(source, destination, status, rules.flush_pending);
    }
    char stamp[kTimeStampSize];
    GetTimeStamp(stamp);
    UtilLog("%s %s +\n", source, stamp);
    long long written = 0;
    if (CopyFileForWalk(source, destination, &written) == 0)
        AddToBatch(*rules.batch, written, pair.destination);
    UtilLog("%s %s -\n", source, stamp);
    return 0;
}

int HandleEntry(const FolderPair& pair, const char* name, const WalkRules& rules,
                const WalkFrame& here)
{
    char source[255] = {};
    char destination[255] = {};
    if (!JoinEntryPath(source, pair.source, name) ||
        !JoinEntryPath(destination, pair.destination, name))
        return kOutcomeKept;
    struct stat status;
    if (fstatat(dirfd(pair.from), name, &status, 0) != 0)
        return -1;
    if (S_ISDIR(status.st_mode))
        return EnterFolder(source, destination, status, rules, here);
    if (S_ISREG(status.st_mode)) {
        CountFileWalked();
        return CopyWalkFile(source, destination, pair, name, status, rules);
    }
    LogNotCopied(source, status.st_mode);
    return 0;
}

// Handles every entry of `folder`; the outcome is the one the last entry
// left, as the closing report of a walk takes it.
int WalkEntries(const FolderPair& pair, const WalkRules& rules, const WalkFrame& here)
{
    int outcome = 0;
    // A stop ends the walk before the next entry.
    while (!StopRequested()) {
        struct dirent* entry = readdir(pair.from);
        if (entry == nullptr)
            break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        int handled = HandleEntry(pair, entry->d_name, rules, here);
        if (handled != kOutcomeKept)
            outcome = handled;
    }
    return outcome;
}

// The full stick's int may leave a walk from any depth: on its way out it
// first has `close_held` close the folders this level holds open.
template <typename CloseHeld>
int WalkEntriesHolding(const FolderPair& pair, const WalkRules& rules, const WalkFrame& here,
                       CloseHeld close_held)
{
    try {
        return WalkEntries(pair, rules, here);
    } catch (...) {
        close_held();
        throw;
    }
}

void CloseFolderKeepingErrno(DIR* folder)
{
    const int cause = errno;
    closedir(folder);
    errno = cause;
}

// The destination folder of a walk, held while its entries are looked up;
// never a link the stick holds under the folder's name.
int OpenFolder(const char* path)
{
    return OpenStickFolderAt(AT_FDCWD, path);
}

// CreateFolder for a walk that holds `from` open: a full stick ends the run
// from inside it, and `from` is closed on the way out.
int CreateFolderHolding(const char* destination, DIR* from)
{
    try {
        return CreateFolder(destination);
    } catch (...) {
        closedir(from);
        throw;
    }
}

int CopyFolder(const char* source, const char* destination, CopyBatch* batch,
               const WalkFrame* parent)
{
    DIR* from = opendir(source);
    if (from == nullptr) {
        UtilLog("Error while opeining %s\n", source);
        DebugToolHandleIOError();
        return -1;
    }
    const bool existed = DirectoryExists(destination) == 1;
    if (!existed && CreateFolderHolding(destination, from) == -1) {
        UtilLog("Failed to create folder\n");
        closedir(from);
        return -1;
    }
    const int to = OpenFolder(destination);
    if (to < 0) {
        CloseFolderKeepingErrno(from);
        if (!existed)
            return 0;
        UtilLog("Error while opeining %s\n", source);
        DebugToolHandleIOError();
        return -1;
    }
    const WalkRules rules{false, false, nullptr, nullptr, batch};
    const FolderPair pair{source, destination, from, to};
    int outcome = WalkEntriesHolding(pair, rules, FrameOf(from, parent), [&] {
        close(to);
        closedir(from);
    });
    CloseKeepingErrno(to);
    CloseFolderKeepingErrno(from);
    if (outcome != -1)
        return 0;
    UtilLog("Error while opeining %s\n", source);
    DebugToolHandleIOError();
    return -1;
}

int MirrorFolder(const char* source, const char* destination, bool filter_by_boot,
                 bool* flush_pending, const WalkFrame* parent)
{
    DIR* from = opendir(source);
    if (from == nullptr) {
        UtilLog("Error\n");
        DebugToolHandleIOError();
        return -1;
    }
    int to = OpenFolder(destination);
    if (to < 0 && MakeStickFolder(destination) != 0) {
        const int cause = errno;
        UtilLog("Error : Failed to create folder - %s Error No %s\n", destination, strerror(cause));
        closedir(from);
        errno = cause;
        EndRunIfStickFull(cause);
        return -1;
    }
    if (to < 0)
        to = OpenFolder(destination);
    const WalkRules rules{true, filter_by_boot, getenv("BOOT_COUNT"), flush_pending, nullptr};
    const FolderPair pair{source, destination, from, to};
    int outcome = WalkEntriesHolding(pair, rules, FrameOf(from, parent), [&] {
        close(to);
        closedir(from);
    });
    CloseKeepingErrno(to);
    CloseFolderKeepingErrno(from);
    if (outcome != -1)
        return 0;
    UtilLog("Error\n");
    DebugToolHandleIOError();
    return -1;
}

}  // namespace

int DebugUtilCopyFolder(const char* source, const char* destination)
{
    // Everything the walk copied is on the device when it returns.
    CopyBatch batch{0, 0};
    int result = CopyFolder(source, destination, &batch, nullptr);
    FlushBatch(batch, destination);
    return result;
}

int DebugToolCopyFolderDiff(const char* source, const char* destination, bool filter_by_boot)
{
    // The files the walk appends to are flushed together when it ends: one
    // flush of the stick instead of one per file, and none for a tree in
    // which nothing changed. Everything is on the device when the walk returns.
    bool flush_pending = false;
    int result = MirrorFolder(source, destination, filter_by_boot, &flush_pending, nullptr);
    if (flush_pending && FlushFileSystemOf(destination) != 0) {
        UtilLog("Error\n");
        DebugToolHandleIOError();
        return -1;
    }
    return result;
}

int DebugToolMatchBootCount(const char* boot_count, const char* name)
{
    if (boot_count == nullptr)
        return 1;  // without a counter every file counts as this boot's
    const char* dot = strchr(name, '.');
    const size_t length = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
    if (strlen(boot_count) == length && strncmp(name, boot_count, length) == 0)
        return 0;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 1;
    }
    return -1;
}
