#include "record/record_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/compat.h"
#include "platform/whole_write.h"

namespace {

// A link planted under the temporary name is not followed: the file is
// made anew in the folder itself.
int WriteTemporary(int folder_fd, const std::string& temporary, const std::string& text)
{
    unlinkat(folder_fd, temporary.c_str(), 0);
    const int fd = openat(folder_fd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = WriteFully(fd, text.data(), text.size()) >= 0;
    int cause = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    errno = cause;
    return ok ? 0 : -1;
}

int Fail(int folder_fd, const std::vector<RecordFileText>& files)
{
    const int cause = errno;
    for (const RecordFileText& file : files)
        unlinkat(folder_fd, TemporaryRecordName(file.name).c_str(), 0);
    errno = cause;
    return -1;
}

}  // namespace

std::string TemporaryRecordName(const char* name)
{
    return std::string(".") + name + ".tmp";
}

int WriteRecordFiles(int folder_fd, const std::vector<RecordFileText>& files)
{
    for (const RecordFileText& file : files) {
        if (WriteTemporary(folder_fd, TemporaryRecordName(file.name), *file.text) != 0)
            return Fail(folder_fd, files);
    }
    // One flush of the stick puts every temporary file on it before any
    // name changes; the second puts the new names there.
    if (syncfs_compat(folder_fd) != 0)
        return Fail(folder_fd, files);
    for (const RecordFileText& file : files) {
        if (renameat(folder_fd, TemporaryRecordName(file.name).c_str(), folder_fd, file.name) != 0)
            return Fail(folder_fd, files);
    }
    return syncfs_compat(folder_fd);
}
