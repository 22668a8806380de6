#include "record/record_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/whole_write.h"
#include "transfer/copy_support.h"

std::string TemporaryRecordName(const char* name)
{
    return std::string(".") + name + ".tmp";
}

int WriteRecordFile(int folder_fd, const char* name, const std::string& text)
{
    const std::string temporary = TemporaryRecordName(name);
    // A link planted under the temporary name is not followed: the file is
    // made anew in the folder itself.
    unlinkat(folder_fd, temporary.c_str(), 0);
    const int fd = openat(folder_fd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = WriteFully(fd, text.data(), text.size()) >= 0 && FlushToDevice(fd) == 0;
    int cause = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && renameat(folder_fd, temporary.c_str(), folder_fd, name) == 0)
        return 0;
    if (ok)
        cause = errno;
    unlinkat(folder_fd, temporary.c_str(), 0);
    errno = cause;
    return -1;
}
