/*
 * Writes a sparse file that stands for the head unit's raw flash device. The file is truncated to
 * the device size, and then only the requested regions are written at fixed offsets, each checked
 * against the device size with Fits first. WriteUnitImage calls the region writers in a fixed
 * order and stops at the first failure, leaving errno as that writer set it. Fill bytes come from
 * PatternByte indexed by absolute device position, so a given position always gets the same byte
 * whichever region writes it.
 */
#include "unit_image.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "collectors/image_hash.h"

namespace unitsim {

namespace {

// IFS start positions are counted in blocks of this size.
constexpr uint64_t kBlockSize = 512;
constexpr uint64_t kUpdatePendingAt = 1536;
constexpr uint64_t kUpdatePendingSize = 8;
// The fill is built and written in chunks of at most 1 MiB, so the memory used stays bounded for
// large regions.
constexpr size_t kFillChunk = 1 << 20;

// pwrite may write fewer bytes than asked, so the loop goes on until all are written. EINTR is
// retried. A write of zero bytes counts as failure, so the loop cannot spin forever.
bool WriteAt(int fd, uint64_t position, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = pwrite(fd, bytes, length, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        position += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The word is stored little-endian: 0x11223344 becomes the bytes 44 33 22 11.
bool WriteWord(int fd, uint64_t position, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteAt(fd, position, bytes, sizeof bytes);
}

bool FillPattern(int fd, uint64_t begin, uint64_t end)
{
    std::vector<uint8_t> chunk;
    for (uint64_t at = begin; at < end; at += chunk.size()) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(kFillChunk, end - at)));
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = PatternByte(at + i);
        if (!WriteAt(fd, at, chunk.data(), chunk.size()))
            return false;
    }
    return true;
}

// Tests position + length <= device_size without computing the sum, so a huge length cannot wrap
// around. For example, position 10, length UINT64_MAX and size 100 give 90 < length, so the result
// is false.
bool Fits(uint64_t position, uint64_t length, uint64_t device_size)
{
    return position <= device_size && length <= device_size - position;
}

// Start of the DPS area, or the device size when the device is too small to
// hold one (nothing of the area may then be asked for).
uint64_t DPSAreaStart(const UnitImageOptions& options)
{
    return options.device_size >= kDPSAreaSize ? options.device_size - kDPSAreaSize
                                               : options.device_size;
}

// Nothing is written for an absent image. The header must fit from its signature word to the end
// of the stored-size word. The pattern is written before the two header words, so the words
// overwrite it.
bool WriteIFS(int fd, const IFSImage& image, uint64_t start, uint64_t limit, uint64_t size)
{
    if (!image.present)
        return true;
    const uint64_t header = start + image.signature_offset;
    if (!Fits(header, kIFSStoredSizeDistance + 4, size)) {
        errno = EINVAL;
        return false;
    }
    // The fill runs to signature_offset + stored_size past the start, clipped at limit. For
    // example, offset 8 and size 65536 fill 65544 bytes. When limit is at or before start, there
    // is no fill.
    const uint64_t end = std::min(start + image.signature_offset + image.stored_size, limit);
    if (image.fill && end > start && !FillPattern(fd, start, end))
        return false;
    return WriteWord(fd, header, kIFSSignature) &&
           WriteWord(fd, header + kIFSStoredSizeDistance, image.stored_size);
}

// The fill starts at kMLOStart and is written before the size word, which overwrites it. Its end
// is the header end plus size_word, capped at kMLOSizeLimit and then at the device end. For
// example, size_word 4096 fills 4096 bytes past the header.
bool WriteMLO(int fd, const MLOImage& mlo, uint64_t size)
{
    if (!mlo.present)
        return true;
    if (!Fits(kMLOHeaderStart, kMLOHeaderSize, size)) {
        errno = EINVAL;
        return false;
    }
    const uint64_t end = std::min<uint64_t>(
        kMLOHeaderStart + kMLOHeaderSize + std::min(mlo.size_word, kMLOSizeLimit), size);
    if (mlo.fill && !FillPattern(fd, kMLOStart, end))
        return false;
    return WriteWord(fd, kMLOHeaderStart, mlo.size_word);
}

// GetDPSFieldLayout gives each field's size and offset within the area, and a size of 0 marks an
// unknown id. Fields are written in the map's id order, and the DE Block after them. On a device
// smaller than the area, area equals the device size, so any non-empty field fails Fits.
bool WriteDPSFields(int fd, const UnitImageOptions& options)
{
    const uint64_t area = DPSAreaStart(options);
    for (const auto& [id, bytes] : options.dps_fields) {
        uint32_t field_size = 0;
        uint64_t offset = UINT64_MAX;
        GetDPSFieldLayout(id, field_size, offset);
        if (field_size == 0 || bytes.size() > field_size ||
            !Fits(area + offset, bytes.size(), options.device_size)) {
            errno = EINVAL;
            return false;
        }
        if (!WriteAt(fd, area + offset, bytes.data(), bytes.size()))
            return false;
    }
    const uint64_t block = area + kDEBlockOffset;
    if (options.de_block.empty())
        return true;
    if (!Fits(block, options.de_block.size(), options.device_size)) {
        errno = EINVAL;
        return false;
    }
    return WriteAt(fd, block, options.de_block.data(), options.de_block.size());
}

bool WriteUpdatePending(int fd, const UnitImageOptions& options)
{
    const std::vector<uint8_t>& flag = options.update_pending;
    if (flag.empty())
        return true;
    // The flag must be exactly eight bytes. Seven bytes, or a device shorter than 1,544 bytes,
    // gives EINVAL.
    if (flag.size() != kUpdatePendingSize ||
        !Fits(kUpdatePendingAt, kUpdatePendingSize, options.device_size)) {
        errno = EINVAL;
        return false;
    }
    return WriteAt(fd, kUpdatePendingAt, flag.data(), flag.size());
}

}  // namespace

bool SetDEElement(std::vector<uint8_t>& de_block, uint16_t elementId, uint16_t value)
{
    // Element ids are 1-based indexes into kDEBlockElements, so both 0 and anything above the
    // count are rejected.
    if (elementId < 1 || elementId > kDEBlockElementCount)
        return false;
    const DEBlockElement& element = kDEBlockElements[elementId - 1];
    // The block is grown with zeros to kDEBlockReadSize and is never shrunk.
    if (de_block.size() < kDEBlockReadSize)
        de_block.resize(kDEBlockReadSize, 0);
    // The low byte always goes first. With width 2, the value 0x0102 becomes 02 01. With width 1,
    // the high byte is dropped.
    de_block[element.offset] = static_cast<uint8_t>(value);
    if (element.width == 2)
        de_block[element.offset + 1] = static_cast<uint8_t>(value >> 8);
    return true;
}

uint8_t PatternByte(uint64_t position)
{
    // Varies within every word and between neighbouring words, so that a
    // digest taken one byte off or over the wrong range differs.
    const uint64_t x = position * 0x9E3779B97F4A7C15ull;
    // The byte depends only on the position, so regions filled by separate calls still agree byte
    // for byte.
    return static_cast<uint8_t>(x >> 56);
}

int WriteUnitImage(const std::string& path, const UnitImageOptions& options)
{
    // O_TRUNC together with the ftruncate below discards any earlier content, so regions that are
    // not written read as zero.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const uint64_t size = options.device_size;
    const uint64_t ifs1 = kIFS1StartBlock * kBlockSize;
    const uint64_t ifs2 = kIFS2StartBlock * kBlockSize;
    const uint64_t area = DPSAreaStart(options);
    // An image's fill stops where the next region begins; the second image
    // of a device too small for both runs to the device's end.
    const uint64_t ifs2_limit = area > ifs2 ? area : size;
    // The first image's fill stops at the second image or at the provisioning area, whichever
    // comes first.
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              WriteIFS(fd, options.ifs1, ifs1, std::min(ifs2, area), size) &&
              WriteIFS(fd, options.ifs2, ifs2, ifs2_limit, size) &&
              WriteMLO(fd, options.mlo, size) && WriteUpdatePending(fd, options) &&
              WriteDPSFields(fd, options);
    // errno is saved before close, which may change it. A close failure is reported only when
    // everything else succeeded, and then it carries close's errno.
    const int error = errno;
    if (close(fd) != 0 && ok)
        return -1;
    errno = error;
    return ok ? 0 : -1;
}

}  // namespace unitsim
