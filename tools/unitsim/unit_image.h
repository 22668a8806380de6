#ifndef LOGTRAWLER_UNITSIM_UNIT_IMAGE_H
#define LOGTRAWLER_UNITSIM_UNIT_IMAGE_H

// Crafts the raw flash device of a simulated head unit (/dev/hd0): the update
// flag, the MLO and the two IFS boot images near its start, and the
// provisioning area (DPS fields and DE Block) in its last mebibyte. Regions
// that are not asked for stay zero and, where the file system allows it,
// take no space.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "collectors/dps_reader.h"

namespace unitsim {

// A boot image of the IFS kind: a startup header (the signature word, and
// the stored size 36 bytes after it) somewhere in its first 1,024 bytes.
struct IFSImage {
    bool present = false;
    uint32_t signature_offset = 0;  // from the start block; a multiple of 4 to be found
    uint32_t stored_size = 0;
    // Fill the image's bytes with a pattern, up to its end or to whatever
    // comes next (the second image, the provisioning area, the device end).
    bool fill = true;
};

// The MLO boot image: a 512-byte block, an 8-byte header whose first word is
// the size S, and S more bytes.
struct MLOImage {
    bool present = false;
    uint32_t size_word = 0;
    bool fill = true;  // pattern over the block, the header's tail and the S bytes
};

struct UnitImageOptions {
    uint64_t device_size = 32ull << 20;
    // Bytes of provisioning fields, at most the field's size each.
    std::map<DPSFieldId, std::vector<uint8_t>> dps_fields;
    // The DE Block's first bytes; SetDEElement fills them by element id.
    std::vector<uint8_t> de_block;
    IFSImage ifs1;  // at 512-byte block 388
    IFSImage ifs2;  // at 512-byte block 31954
    MLOImage mlo;
    // The 8-byte UPDATE_PENDING flag at byte 1,536; none when empty.
    std::vector<uint8_t> update_pending;
};

// Places `value` (little-endian, in the element's width) at the element's
// position, growing the block as needed. False for an unknown element.
bool SetDEElement(std::vector<uint8_t>& de_block, uint16_t elementId, uint16_t value);

// Byte of the fill pattern at a position of the device.
uint8_t PatternByte(uint64_t position);

// Creates or replaces the image at `path`. 0, or -1 with errno set: EINVAL
// when a region does not fit the device or a field is unknown or too long.
int WriteUnitImage(const std::string& path, const UnitImageOptions& options);

}  // namespace unitsim

#endif
