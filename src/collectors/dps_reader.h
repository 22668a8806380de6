#ifndef LOGTRAWLER_COLLECTORS_DPS_READER_H
#define LOGTRAWLER_COLLECTORS_DPS_READER_H

#include <array>
#include <cstddef>
#include <cstdint>

// The provisioning store (DPS) kept raw in the last mebibyte of /dev/hd0.
// Every position here counts from the first byte of that area, which the
// readers reach by seeking from the end of the device. Nothing is cached or
// logged: each call opens, reads and closes the device.

constexpr uint64_t kDPSAreaSize = 1048576;

// Ids of the provisioning fields; any other value has no layout.
enum DPSFieldId : uint8_t {
    eProvisionFlag = 0,
    eCCPUSecKey1 = 1,
    eCCPUSecKey2 = 2,
    eCCPUSecKey3 = 3,
    eCCPUSecKey4 = 4,
    eCCPUSecKey5 = 5,
    eCCPUSecKey6 = 6,
    eCCPUSecKey7 = 7,
    eCCPUSecKey8 = 8,
    eESN = 9,  // 8 characters, no NUL in the store
    eprovState = 11,
    eDPS_Reserved1 = 12,  // brand, as older software kept it
    eDPS_Reserved2 = 13,  // splash screen, as older software kept it
    eDPS_Reserved3 = 14,  // vehicle style, as older software kept it
};

// Stores the field's size and offset for a known id; leaves both untouched
// for any other, so callers preset size 0 and offset all-ones.
void GetDPSFieldLayout(DPSFieldId id, uint32_t& size, uint64_t& offset);

// Copies at most `length` bytes of the field into `buffer`; a longer buffer
// gets the field followed by zeros. 0, or -1 with the buffer zero-filled.
int ReadDPSField(DPSFieldId id, void* buffer, size_t length);

// The DE Block: a record at offset 3072 of the area whose one- and two-byte
// elements 1 to 139 lie back to back in id order.
constexpr uint64_t kDEBlockOffset = 3072;
constexpr size_t kDEBlockReadSize = 175;  // the elements and their spare tail
constexpr size_t kDEBlockMaxRead = 1024;
constexpr uint16_t kDEBlockElementCount = 139;

struct DEBlockElement {
    uint16_t id;
    uint8_t width;
    uint16_t offset;  // from the first byte of the block
};

// Row n - 1 describes element n.
extern const std::array<DEBlockElement, kDEBlockElementCount> kDEBlockElements;

// Copies the first `length` (1 to 1024) bytes of the block. 0 or -1.
int ReadDEBlock(uint8_t* buffer, size_t length);

// One element, little-endian for the 16-bit form; the width of the row is
// not consulted, so the 16-bit form of a one-byte element takes the next
// element as its high byte. 0, or -2 with `out` unchanged.
int ReadDEElement16(uint16_t elementId, uint16_t* out);
int ReadDEElement8(uint16_t elementId, uint8_t* out);

// Element 36 read 16 bits wide (so element 37 is its high byte), and
// element 37. 0 or -2.
int ReadDEBrandType(uint16_t* out);
int ReadDEVehicleType(uint8_t* out);

// The elements the system names. The Splash Screen has no reader of its
// own: it is ReadDEElement8 of its id.
constexpr uint16_t kDEBrandType = 36;
constexpr uint16_t kDEVehicleType = 37;
constexpr uint16_t kDESplashScreen = 71;

#endif
