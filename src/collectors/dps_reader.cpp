#include "collectors/dps_reader.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kDevice[] = "/dev/hd0";

struct DPSFieldLayout {
    DPSFieldId id;
    uint32_t size;
    uint64_t offset;
};

const DPSFieldLayout kDPSFields[] = {
    {eProvisionFlag, 1, 0},    {eCCPUSecKey1, 16, 1},   {eCCPUSecKey2, 16, 17},
    {eCCPUSecKey3, 16, 33},    {eCCPUSecKey4, 16, 49},  {eCCPUSecKey5, 16, 65},
    {eCCPUSecKey6, 16, 81},    {eCCPUSecKey7, 16, 97},  {eCCPUSecKey8, 16, 113},
    {eESN, 8, 129},            {eprovState, 1, 2186},   {eDPS_Reserved1, 1, 2187},
    {eDPS_Reserved2, 1, 2188}, {eDPS_Reserved3, 1, 2189},
};

constexpr uint16_t kTwoByteElements[] = {118, 123, 124, 125, 133, 134, 135, 139};

constexpr bool IsTwoByteElement(uint16_t id)
{
    for (uint16_t two : kTwoByteElements) {
        if (two == id)
            return true;
    }
    return false;
}

constexpr std::array<DEBlockElement, kDEBlockElementCount> BuildDEBlockTable()
{
    std::array<DEBlockElement, kDEBlockElementCount> rows{};
    uint16_t offset = 0;
    for (uint16_t id = 1; id <= kDEBlockElementCount; ++id) {
        const uint8_t width = IsTwoByteElement(id) ? 2 : 1;
        rows[id - 1] = DEBlockElement{id, width, offset};
        offset = static_cast<uint16_t>(offset + width);
    }
    return rows;
}

// Reads up to `length` bytes at `offset` of the DPS area. The area is found
// from the end of the device, so that its size never has to be known (a
// block device may not report one). Seeking to the area's first byte before
// moving on to the offset makes a device shorter than the area fail every
// read, instead of handing out bytes from its start as provisioning data. A
// short read is not a failure.
int ReadDPSArea(uint64_t offset, void* buffer, size_t length)
{
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = -1;
    if (lseek(fd, -static_cast<off_t>(kDPSAreaSize), SEEK_END) != -1 &&
        lseek(fd, static_cast<off_t>(offset), SEEK_CUR) != -1 && read(fd, buffer, length) != -1)
        result = 0;
    close(fd);
    return result;
}

}  // namespace

constexpr std::array<DEBlockElement, kDEBlockElementCount> kDEBlockElements = BuildDEBlockTable();

// Element 139 ends at byte 146, leaving 147 to 174 of the block unused.
static_assert(kDEBlockElements[kDEBlockElementCount - 1].offset == 145, "DE Block layout");

void GetDPSFieldLayout(DPSFieldId id, uint32_t& size, uint64_t& offset)
{
    for (const DPSFieldLayout& field : kDPSFields) {
        if (field.id == id) {
            size = field.size;
            offset = field.offset;
            return;
        }
    }
}

int ReadDPSField(DPSFieldId id, void* buffer, size_t length)
{
    if (buffer == nullptr || length == 0)
        return -1;
    memset(buffer, 0, length);
    uint32_t size = 0;
    uint64_t offset = UINT64_MAX;
    GetDPSFieldLayout(id, size, offset);
    if (size == 0 || offset == UINT64_MAX)
        return -1;
    const size_t n = length < size ? length : size;
    if (ReadDPSArea(offset, buffer, n) != 0) {
        memset(buffer, 0, length);
        return -1;
    }
    return 0;
}

int ReadDEBlock(uint8_t* buffer, size_t length)
{
    if (buffer == nullptr || length == 0 || length > kDEBlockMaxRead)
        return -1;
    return ReadDPSArea(kDEBlockOffset, buffer, length);
}

namespace {

// The block as the element readers see it: always its first 175 bytes.
const uint8_t* ElementBytes(uint16_t elementId, uint8_t (&block)[kDEBlockReadSize])
{
    if (elementId < 1 || elementId > kDEBlockElementCount)
        return nullptr;
    if (ReadDEBlock(block, sizeof block) != 0)
        return nullptr;
    return block + kDEBlockElements[elementId - 1].offset;
}

}  // namespace

int ReadDEElement16(uint16_t elementId, uint16_t* out)
{
    uint8_t block[kDEBlockReadSize] = {};
    const uint8_t* bytes = out == nullptr ? nullptr : ElementBytes(elementId, block);
    if (bytes == nullptr)
        return -2;
    *out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return 0;
}

int ReadDEElement8(uint16_t elementId, uint8_t* out)
{
    uint8_t block[kDEBlockReadSize] = {};
    const uint8_t* bytes = out == nullptr ? nullptr : ElementBytes(elementId, block);
    if (bytes == nullptr)
        return -2;
    *out = bytes[0];
    return 0;
}

int ReadDEBrandType(uint16_t* out)
{
    return out == nullptr ? -2 : ReadDEElement16(kDEBrandType, out);
}

int ReadDEVehicleType(uint8_t* out)
{
    return out == nullptr ? -2 : ReadDEElement8(kDEVehicleType, out);
}
