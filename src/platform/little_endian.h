#ifndef LOGTRAWLER_PLATFORM_LITTLE_ENDIAN_H
#define LOGTRAWLER_PLATFORM_LITTLE_ENDIAN_H

#include <cstdint>

// Little-endian integers in byte buffers (the spool's files, the bitmap
// header, the boot images' headers), whatever the processor's own order.

inline void PutLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, static_cast<uint16_t>(value));
    PutLe16(at + 2, static_cast<uint16_t>(value >> 16));
}

inline uint32_t GetLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

#endif
