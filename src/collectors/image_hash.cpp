#include "collectors/image_hash.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "collectors/folder_entries.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/compat.h"
#include "platform/little_endian.h"
#include "platform/stop_signal.h"
#include "transfer/command.h"
#include "transfer/sha256.h"

namespace {

const char kDevice[] = "/dev/hd0";

constexpr size_t kBlockSize = 512;
constexpr int kHeaderBlocks = 2;
constexpr size_t kHeaderBytes = kBlockSize * kHeaderBlocks;
constexpr size_t kDigestReadSize = 1 << 20;

// The first block and the header come before the S bytes.
constexpr size_t kMLOFixedBytes = kMLOHeaderStart - kMLOStart + kMLOHeaderSize;

// Length from the start block to the image's end, or -1 without a usable
// startup header. A signature so close to the end of the bytes read that its
// stored size would lie beyond them is not taken for a header.
int64_t ImageLength(const uint8_t (&header)[kHeaderBytes])
{
    for (size_t offset = 0; offset + 4 <= kHeaderBytes; offset += 4) {
        if (GetLe32(header + offset) != kIFSSignature)
            continue;
        const size_t size_at = offset + kIFSStoredSizeDistance;
        if (size_at + 4 > kHeaderBytes)
            return -1;
        return static_cast<int64_t>(offset) + GetLe32(header + size_at);
    }
    return -1;
}

int64_t EndGetIFSLength(int64_t length)
{
    UtilLog("%" PRId64 "=GetIFSLength -\n", length);
    return length;
}

// Creation failing for want of space ends the run as a failed write does.
int CreateOutputFile(const char* path)
{
    int fd = OpenStickFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        EndRunIfStickFull(errno);
    return fd;
}

// The descriptor is closed on every way out, a full stick's included.
int WriteAndClose(int fd, const void* data, size_t length)
{
    try {
        WriteToStick(fd, data, length);
    } catch (...) {
        close(fd);
        throw;
    }
    return close(fd);
}

// Digest of `length` bytes of the device from `start`, read in large pieces
// so that an image of many megabytes is never held whole. A device that ends
// first is hashed as far as it goes, as dd would pass it. False on a read or
// digest failure: a digest of bytes that could not be read would pass for
// the image's own.
bool DigestDeviceRange(uint64_t start, uint64_t length, char* text)
{
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kDigestReadSize]);
    if (chunk == nullptr)
        return false;
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportSystemError(kDevice);
        return false;
    }
    Sha256 sha;
    bool ok = true;
    uint64_t done = 0;
    ActivityScope hashing(ActivityKind::kHashing, kDevice, 0, static_cast<int64_t>(length));
    // A stop asked for ends the reading between two pieces.
    while (ok && done < length && !StopRequested()) {
        const uint64_t left = length - done;
        const size_t want = left < kDigestReadSize ? static_cast<size_t>(left) : kDigestReadSize;
        const ssize_t n = pread(fd, chunk.get(), want, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0) {
            ReportSystemError(kDevice);
            ok = false;
        } else {
            ok = sha.Update(chunk.get(), static_cast<size_t>(n));
            done += static_cast<uint64_t>(n);
            CountBytesHashed(n);
        }
    }
    close(fd);
    return ok && !StopRequested() && sha.FinishHex(text);
}

// The hash file is created before the image is read, so an image that cannot
// be read leaves it empty rather than holding a digest of something else.
void HashIFSImage(unsigned startBlock, const char* outputFolder, const char* fileName,
                  const char* missing)
{
    uint32_t count = 0;
    GetIFSLength(startBlock, &count);
    if (count == 0) {
        UtilLog("%s", missing);
        return;
    }
    char path[256];
    if (!FormatPath(path, kPathTextSize, "%s/%s", outputFolder, fileName))
        return;  // a cut name would put the digest under another file's name
    int fd = CreateOutputFile(path);
    if (fd < 0)
        return;
    char digest[kSha256TextSize];
    if (!DigestDeviceRange(static_cast<uint64_t>(startBlock) * kBlockSize,
                           static_cast<uint64_t>(count) * 4, digest)) {
        close(fd);
        // Cut short by a stop, the hash is not there at all rather than empty.
        if (StopRequested())
            RemoveStickFile(path);
        return;
    }
    char line[96];
    snprintf(line, sizeof line, "SHA2-256(stdin)= %s\n", digest);
    WriteAndClose(fd, line, strlen(line));
}

// Everything after the device is open; the caller closes it.
int HashMLOFrom(int fd, const char* path, char* text)
{
    uint8_t header[kMLOHeaderSize];
    const off_t header_at = static_cast<off_t>(kMLOHeaderStart);
    if (pread(fd, header, sizeof header, header_at) != static_cast<ssize_t>(sizeof header))
        return -1;
    const uint32_t size = GetLe32(header);
    if (size >= kMLOSizeLimit)
        return -1;
    const size_t total = size + kMLOFixedBytes;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[total + 1]());
    if (image == nullptr)
        return -1;
    const off_t image_at = static_cast<off_t>(kMLOStart);
    if (pread(fd, image.get(), total, image_at) != static_cast<ssize_t>(total))
        return -1;
    Sha256Hex(image.get(), total, text);
    if (text[0] == '\0')
        return -1;
    WriteDigestFile(path, text, strlen(text));
    UtilLog("The sha256 buffer is %s\n", text);
    return 0;
}

// One image file's digest, as openssl prints it, into "<name>.hash" of the
// output folder. Cut paths are refused: they would hash another file or put
// the digest under another file's name.
void HashImageFile(const char* imageFolder, const char* outputFolder, const char* name)
{
    char image[256];
    if (!FormatPath(image, kPathTextSize, "%s/%s", imageFolder, name))
        return;
    struct stat status;
    if (stat(image, &status) != 0 || !S_ISREG(status.st_mode) || !HasImgExtension(image))
        return;
    char hash[256];
    if (!FormatPath(hash, kPathTextSize, "%s/%s.hash", outputFolder, name))
        return;
    const int fd = OpenCommandOutput(hash, false);
    if (fd < 0)
        return;
    RunCommandStep(kHashImageCommand, fd, image);
}

}  // namespace

int64_t GetIFSLength(unsigned startBlock, uint32_t* count)
{
    UtilLog("GetIFSLength +\n");
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        UtilLog("Unale to open /dev/hd0\n");
        return EndGetIFSLength(-1);
    }
    uint8_t header[kHeaderBytes];
    const int blocks = readblock(fd, kBlockSize, startBlock, kHeaderBlocks, header);
    close(fd);
    if (blocks != kHeaderBlocks) {
        UtilLog("Read error /dev/hd0: start block = %u, No of blocks = %d \n", startBlock,
                kHeaderBlocks);
        return EndGetIFSLength(-1);
    }
    const int64_t length = ImageLength(header);
    if (length < 0)
        return EndGetIFSLength(-1);
    UtilLog("stored_size = %" PRId64 "\n", length);
    EndGetIFSLength(length);
    if (length > 0)
        *count = static_cast<uint32_t>(length / 4);
    return length;
}

void HashIFSImages(const char* outputFolder)
{
    HashIFSImage(kIFS1StartBlock, outputFolder, "IFS_1.hash", "No IFS image at IFS 1\n");
    HashIFSImage(kIFS2StartBlock, outputFolder, "IFS_2.hash", "No IFS image at IFS 2\n");
}

int HashMLO(const char* path)
{
    char text[512] = {};
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result;
    try {
        result = HashMLOFrom(fd, path, text);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    return result;
}

void HashImageFolder(const char* imageFolder, const char* outputFolder)
{
    DIR* folder = opendir(imageFolder);
    if (folder == nullptr)
        return;
    VisitEntries(folder,
                 [&](const char* name) { HashImageFile(imageFolder, outputFolder, name); });
}

int WriteDigestFile(const char* path, const void* data, size_t length)
{
    int fd = CreateOutputFile(path);
    if (fd < 0)
        return -1;
    UtilLog("The file write\n");
    return WriteAndClose(fd, data, length);
}

bool HasImgExtension(const char* path)
{
    if (path == nullptr)
        return false;
    const char* dot = strrchr(path, '.');
    return dot != nullptr && strcmpi(dot, ".img") == 0;
}
