#include "record/record_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/compat.h"
#include "platform/whole_write.h"

namespace {

// A link planted under the temporary name is not followed: the file is
// made anew in the folder itself. It is left to the flush of the stick that
// follows: starting its writing here made each file cost 0.4 ms more and
// the flush no less.
int WriteTemporary(int folder_fd, const std::string& temporary, std::initializer_list<std::string_view> parts)
{
    unlinkat(folder_fd, temporary.c_str(), 0);
    const int fd = openat(folder_fd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = true;
    for (std::string_view part : parts)
        ok = ok && WriteFully(fd, part.data(), part.size()) >= 0;
    int cause = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    errno = cause;
    return ok ? 0 : -1;
}

}  // namespace

std::string TemporaryRecordName(const char* name)
{
    return std::string(".") + name + ".tmp";
}

RecordFiles::~RecordFiles()
{
    const int cause = errno;
    for (const char* name : written_)
        unlinkat(folder_fd_, TemporaryRecordName(name).c_str(), 0);
    errno = cause;
}

int RecordFiles::Write(const char* name, std::initializer_list<std::string_view> parts)
{
    if (WriteTemporary(folder_fd_, TemporaryRecordName(name), parts) != 0) {
        // A part written before the failure goes with the rest.
        const int cause = errno;
        unlinkat(folder_fd_, TemporaryRecordName(name).c_str(), 0);
        errno = cause;
        return -1;
    }
    written_.push_back(name);
    return 0;
}

int RecordFiles::Commit()
{
    // One flush of the stick puts every temporary file on it before any
    // name changes; the second puts the new names there.
    if (syncfs_compat(folder_fd_) != 0)
        return -1;
    while (!written_.empty()) {
        if (renameat(folder_fd_, TemporaryRecordName(written_.front()).c_str(), folder_fd_, written_.front()) != 0)
            return -1;
        written_.erase(written_.begin());
    }
    return syncfs_compat(folder_fd_);
}
