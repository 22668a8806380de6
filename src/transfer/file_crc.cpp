#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/util_log.h"
#include "platform/compat.h"
#include "platform/stop_signal.h"
#include "transfer/file_copy.h"

namespace {

constexpr size_t kBlockSize = 512;
constexpr int kBlocksPerRead = 64;

// The length to check: a block device's status carries no size on every
// platform, but its end is where a seek to the end lands.
bool LengthToCheck(int fd, const struct stat& status, uint64_t* length)
{
    if (!S_ISBLK(status.st_mode)) {
        *length = static_cast<uint64_t>(status.st_size);
        return true;
    }
    off_t end = lseek(fd, 0, SEEK_END);
    *length = end < 0 ? 0 : static_cast<uint64_t>(end);
    return end >= 0;
}

// The library keeps the usual CRC-32 as its running value; the checksum
// handed out is its complement.
uint32_t Checksum(uint32_t running)
{
    return ~running;
}

int CrcOfOpenFile(int fd, const char* path, uint64_t length, uint32_t& crc)
{
    char buffer[kBlockSize * kBlocksPerRead];
    uint32_t running = 0;
    unsigned block = 0;
    while (length >= kBlockSize) {
        // A stop ends the checksum between two reads; it is then unfinished.
        if (StopRequested())
            return -1;
        int wanted = length >= sizeof buffer ? kBlocksPerRead : static_cast<int>(length / kBlockSize);
        int got = readblock(fd, kBlockSize, block, wanted, buffer);
        if (got < wanted) {
            UtilLog("Can't read data from buffer");
            return -1;
        }
        running = libdeflate_crc32(running, buffer, static_cast<size_t>(got) * kBlockSize);
        crc = Checksum(running);
        block += static_cast<unsigned>(got);
        length -= static_cast<uint64_t>(got) * kBlockSize;
    }
    if (length == 0)
        return 0;
    if (lseek(fd, static_cast<off_t>(block) * static_cast<off_t>(kBlockSize), SEEK_SET) < 0) {
        UtilLog("Cann't seek %s to read data", path);
        return -1;
    }
    // A file that shrank since its status was read has fewer bytes than
    // counted; none of the buffer's old bytes may stand in for them.
    if (read(fd, buffer, static_cast<size_t>(length)) != static_cast<ssize_t>(length))
        return -1;
    running = libdeflate_crc32(running, buffer, static_cast<size_t>(length));
    crc = Checksum(running);
    return 0;
}

}  // namespace

int GetFileCRC(const char* path, uint32_t& crc)
{
    crc = 0xFFFFFFFF;
    if (path == nullptr) {
        UtilLog("src is a Null pointer");
        return -1;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        UtilLog("Cann't open src to read data");
        return -1;
    }
    struct stat status;
    uint64_t length = 0;
    if (fstat(fd, &status) != 0 || !LengthToCheck(fd, status, &length)) {
        UtilLog("Failed Get input file");
        close(fd);
        return -1;
    }
    int result = CrcOfOpenFile(fd, path, length, crc);
    close(fd);
    return result;
}
