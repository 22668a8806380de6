#include "collectors/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "collectors/service_request.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "platform/little_endian.h"
#include "platform/page_buffer.h"
#include "transfer/copy_support.h"
#include "transfer/sha256.h"

namespace {

constexpr size_t kRowBytes = kScreenshotWidth * 4;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 34825;  // 0x8809, about 885 dpi

// The header and the rows. False when a write failed for a reason other
// than a full stick, which never comes back here.
bool WriteBitmap(int fd, const uint8_t* pixels)
{
    if (WriteBmpHeader(kBmpHeaderSize + kScreenshotBytes, fd) < 0)
        return false;
    for (int row = 0; row < kScreenshotHeight; ++row) {
        if (WriteToStick(fd, pixels + row * kRowBytes, kRowBytes) < 0)
            return false;
    }
    return true;
}

// The stick may be pulled as soon as the tool is done: the picture must be
// on it by then. A flush that fails for want of space is a full stick.
bool FlushPicture(int fd)
{
    if (FlushToDevice(fd) == 0)
        return true;
    EndRunIfStickFull(errno);
    return false;
}

void FillBmpHeader(uint32_t file_size, uint8_t (&header)[kBmpHeaderSize])
{
    memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, file_size);
    PutLe32(header + 10, kBmpHeaderSize);
    PutLe32(header + 14, kInfoHeaderSize);
    PutLe32(header + 18, kScreenshotWidth);
    // A negative height stores the rows top to bottom, as the screen sends them.
    PutLe32(header + 22, static_cast<uint32_t>(-kScreenshotHeight));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 32);
    PutLe32(header + 38, kPixelsPerMetre);
    PutLe32(header + 42, kPixelsPerMetre);
}

// The run's record takes the picture's digest from here rather than read
// the 1.5 MB again.
void NotePictureDigest(int fd, const char* path, const uint8_t* pixels)
{
    if (!KeepingStickFileNotes())
        return;
    uint8_t header[kBmpHeaderSize];
    FillBmpHeader(kBmpHeaderSize + kScreenshotBytes, header);
    Sha256 sha;
    sha.Update(header, sizeof header);
    sha.Update(pixels, kScreenshotBytes);
    char hex[kSha256TextSize];
    if (sha.FinishHex(hex))
        NoteWrittenDigest(path, fd, hex);
}

// A picture cut short would show a screen that never was: it is removed
// rather than left behind, whatever ended the writing.
int WriteAndClose(int fd, const char* path, const uint8_t* pixels)
{
    bool written = false;
    try {
        written = WriteBitmap(fd, pixels) && FlushPicture(fd);
    } catch (...) {
        close(fd);
        RemoveStickFile(path);
        throw;
    }
    if (written)
        NotePictureDigest(fd, path, pixels);
    close(fd);
    if (written)
        return 0;
    RemoveStickFile(path);
    return -1;
}

}  // namespace

int WriteBmpHeader(uint32_t file_size, int fd)
{
    uint8_t header[kBmpHeaderSize];
    FillBmpHeader(file_size, header);
    return static_cast<int>(WriteToStick(fd, header, sizeof header));
}

int WriteScreenshotFile(const char* folder, long length, const uint8_t* pixels)
{
    // Only a whole screen makes the picture; no row is ever filled from
    // beyond what the service sent.
    if (length != kScreenshotBytes || pixels == nullptr)
        return -1;
    char path[256];
    FormatPath(path, kPathTextSize, "%s/screenshot.bmp", folder);
    const int fd = OpenStickFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        const int cause = errno;
        ReportSystemError("l_fd is not created");
        errno = cause;
        EndRunIfStickFull(cause);
        return -2;
    }
    return WriteAndClose(fd, path, pixels);
}

void CaptureScreenshot(const char* folder, int reply_limit_ms)
{
    PageBuffer buffer;
    if (!buffer.Allocate(kScreenshotBytes))
        return;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(buffer.data());
    const ServiceExchange exchange = {"SS_PLM", 99, 100, reply_limit_ms};
    const long length = ExchangeWithService(exchange, pixels, kScreenshotBytes);
    if (length < 0)
        return;
    if (WriteScreenshotFile(folder, length, pixels) != 0)
        UtilLog("Failed to create screenshot");
}
