/*
 * Checks the DPS reader against a device file written by WriteDevice. Covered are the table
 * mapping each field id to a size and offset, the DE block element table, ReadDPSField, and the DE
 * block and element readers. Fields are placed by hand at offsets within the last MiB of the
 * device, so the reader's own tables are checked independently. A failed DPS read returns -1 with
 * a zero-filled buffer, a failed element read returns -2 and leaves its output untouched, and a
 * failed block read returns -1.
 */
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/dps_reader.h"
#include "support/unit_env.h"

namespace {

constexpr uint64_t kMiB = 1048576;

// A device whose provisioning bytes are placed at positions counted here,
// from the end of the device, not through the reader's own table.
void WriteDevice(uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& at)
{
    int fd = open("/unit/dev/hd0", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [offset, bytes] : at) {
        // On a 2 MiB + 4096 byte device, offset 129 lands at byte 1 MiB + 4225.
        const off_t position = static_cast<off_t>(size - kMiB + offset);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), position),
                  static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
}

std::string Bytes(const void* data, size_t length)
{
    return std::string(static_cast<const char*>(data), length);
}

std::string KeyBytes(uint8_t first)
{
    std::string key;
    for (int i = 0; i < 16; ++i)
        key += static_cast<char>(first + i);
    return key;
}

TEST(DPSFieldLayout, KnownIdsHaveTheirPlaceAndOthersNone)
{
    struct Row {
        int id;
        uint32_t size;
        uint64_t offset;
    };
    // Id 0 is one byte at 0. Ids 1 to 8 are 16-byte keys back to back from 1, and id 9 takes 8
    // bytes at 1 + 8 * 16 = 129. Ids 11 to 14 are single bytes from 2186. Ids 10, 15, 18 and 255
    // have no place, reported as size 0 and offset UINT64_MAX.
    const Row rows[] = {
        {0, 1, 0},     {1, 16, 1},     {2, 16, 17},    {3, 16, 33},      {4, 16, 49},
        {5, 16, 65},   {6, 16, 81},    {7, 16, 97},    {8, 16, 113},     {9, 8, 129},
        {10, 0, UINT64_MAX},           {11, 1, 2186},  {12, 1, 2187},    {13, 1, 2188},
        {14, 1, 2189}, {15, 0, UINT64_MAX},            {18, 0, UINT64_MAX},
        {255, 0, UINT64_MAX},
    };
    for (const Row& row : rows) {
        uint32_t size = 0;
        uint64_t offset = UINT64_MAX;
        GetDPSFieldLayout(static_cast<DPSFieldId>(row.id), size, offset);
        EXPECT_EQ(size, row.size) << "id " << row.id;
        EXPECT_EQ(offset, row.offset) << "id " << row.id;
    }
}

TEST(DEBlockElements, RowsLieBackToBackWithTheWideOnesTakingTwoBytes)
{
    struct Row {
        uint16_t id;
        uint8_t width;
        uint16_t offset;
    };
    // Offsets run id - 1 until element 118, which takes two bytes at 117 and pushes 119 to 119.
    // The wide ones from 123 push 126 to 129, and 139, the last, ends at byte 146.
    const Row rows[] = {
        {1, 1, 0},     {36, 1, 35},   {37, 1, 36},   {71, 1, 70},   {117, 1, 116},
        {118, 2, 117}, {119, 1, 119}, {122, 1, 122}, {123, 2, 123}, {124, 2, 125},
        {125, 2, 127}, {126, 1, 129}, {133, 2, 136}, {134, 2, 138}, {135, 2, 140},
        {136, 1, 142}, {138, 1, 144}, {139, 2, 145},
    };
    for (const Row& row : rows) {
        // The table is indexed by id - 1.
        const DEBlockElement& element = kDEBlockElements[row.id - 1];
        EXPECT_EQ(element.id, row.id);
        EXPECT_EQ(element.width, row.width) << "element " << row.id;
        EXPECT_EQ(element.offset, row.offset) << "element " << row.id;
    }
    int wide = 0;
    for (const DEBlockElement& element : kDEBlockElements)
        wide += element.width == 2;
    // The rows above list eight wide elements, so this count shows the table holds no others.
    EXPECT_EQ(wide, 8);
}

class DPSReaderTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        // Keys 1 and 3, the ESN and ids 11 and 14 are placed at their offsets in the area; every
        // other byte is zero from ftruncate.
        WriteDevice(2 * kMiB + 4096, {{1, KeyBytes(0x10)},
                                      {33, KeyBytes(0x30)},
                                      {129, "ABCD1234"},
                                      {2186, "\x07"},
                                      {2189, "\xfe"}});
    }
};

TEST_F(DPSReaderTest, ALongerBufferGetsTheFieldThenZeros)
{
    char buffer[20];
    memset(buffer, 0xAA, sizeof buffer);
    // The field is 8 bytes; the remaining 12 bytes of the 20-byte buffer are zeroed, which also
    // lets STREQ read the ESN as a string.
    EXPECT_EQ(ReadDPSField(eESN, buffer, sizeof buffer), 0);
    EXPECT_EQ(Bytes(buffer, sizeof buffer), "ABCD1234" + std::string(12, '\0'));
    EXPECT_STREQ(buffer, "ABCD1234");
}

TEST_F(DPSReaderTest, AShorterBufferGetsTheFieldsFirstBytes)
{
    uint8_t key[16];
    EXPECT_EQ(ReadDPSField(eCCPUSecKey3, key, sizeof key), 0);
    EXPECT_EQ(Bytes(key, sizeof key), KeyBytes(0x30));
    uint8_t first[2] = {0xAA, 0xAA};
    // A length of 1 returns only the key's first byte and leaves first[1] as it was.
    EXPECT_EQ(ReadDPSField(eCCPUSecKey1, first, 1), 0);
    EXPECT_EQ(first[0], 0x10);
    EXPECT_EQ(first[1], 0xAA);
    uint8_t state = 0;
    // 7 and 0xfe were written at 2186 and 2189, the places of eprovState and eDPS_Reserved3.
    EXPECT_EQ(ReadDPSField(eprovState, &state, 1), 0);
    EXPECT_EQ(state, 7);
    EXPECT_EQ(ReadDPSField(eDPS_Reserved3, &state, 1), 0);
    EXPECT_EQ(state, 0xfe);
}

TEST_F(DPSReaderTest, FailuresLeaveTheBufferZeroFilled)
{
    char buffer[16];
    memset(buffer, 0xAA, sizeof buffer);
    // An unknown id fails with -1 and still zeroes the whole buffer.
    EXPECT_EQ(ReadDPSField(static_cast<DPSFieldId>(18), buffer, sizeof buffer), -1);
    EXPECT_EQ(Bytes(buffer, sizeof buffer), std::string(16, '\0'));

    struct Device {
        const char* what;
        bool present;
        uint64_t size;
    };
    const Device devices[] = {{"missing", false, 0},
                              {"one byte shorter than the area", true, kMiB - 1}};
    for (const Device& device : devices) {
        unlink("/unit/dev/hd0");
        if (device.present)
            WriteDevice(device.size, {});
        // One id from each group: the flag, the first key, the ESN, and the first and last
        // reserved bytes.
        for (int id : {0, 1, 9, 11, 14}) {
            memset(buffer, 0xAA, sizeof buffer);
            EXPECT_EQ(ReadDPSField(static_cast<DPSFieldId>(id), buffer, sizeof buffer), -1)
                << device.what << ", id " << id;
            EXPECT_EQ(Bytes(buffer, sizeof buffer), std::string(16, '\0')) << device.what;
        }
    }
}

TEST_F(DPSReaderTest, NoBufferOrNoLengthIsRefused)
{
    // Unlike the other failures, a null buffer or zero length returns -1 without touching the
    // buffer.
    EXPECT_EQ(ReadDPSField(eESN, nullptr, 8), -1);
    char buffer[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(ReadDPSField(eESN, buffer, 0), -1);
    EXPECT_EQ(Bytes(buffer, 4), "keep");
}

class DEBlockTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        std::string block(1024, '\0');
        // Adjacent bytes differ by 7 mod 256, so a read from a neighbouring offset gives a
        // different value.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 7 + 1);
        block[35] = 3;     // Brand Type
        block[36] = 2;     // Vehicle Type
        block[70] = 9;     // Splash Screen
        block[117] = 0x34;  // element 118, two bytes
        block[118] = 0x12;
        block[145] = 0xcd;  // element 139, the last
        block[146] = 0xab;
        expected_block_ = block;
        // The block sits 3072 bytes into the area.
        WriteDevice(2 * kMiB, {{3072, block}});
    }
    std::string expected_block_;
};

TEST_F(DEBlockTest, TheNamedElementsAndTheWideOnes)
{
    uint16_t brand = 0;
    // Brand is read low byte first from offset 35: 3 + 2 * 256 = 515.
    EXPECT_EQ(ReadDEBrandType(&brand), 0);
    EXPECT_EQ(brand, 515);  // element 37 is the high byte
    uint8_t vehicle = 0;
    EXPECT_EQ(ReadDEVehicleType(&vehicle), 0);
    EXPECT_EQ(vehicle, 2);
    uint8_t splash = 0;
    EXPECT_EQ(ReadDEElement8(kDESplashScreen, &splash), 0);
    EXPECT_EQ(splash, 9);
    uint16_t wide = 0;
    // Wide elements are little-endian: 0x34 then 0x12 read as 0x1234.
    EXPECT_EQ(ReadDEElement16(118, &wide), 0);
    EXPECT_EQ(wide, 0x1234);
    EXPECT_EQ(ReadDEElement16(139, &wide), 0);
    EXPECT_EQ(wide, 0xabcd);
    uint8_t low = 0;
    // An 8-bit read of a wide element returns its low byte.
    EXPECT_EQ(ReadDEElement8(139, &low), 0);
    EXPECT_EQ(low, 0xcd);
}

TEST_F(DEBlockTest, ElementIdsOutsideOneTo139LeaveOutAlone)
{
    // Valid ids are 1 to 139; ids outside that range return -2 and leave both outputs as preset.
    for (uint16_t id : {0, 140, 65535}) {
        uint8_t out8 = 0x5a;
        uint16_t out16 = 0x5a5a;
        EXPECT_EQ(ReadDEElement8(id, &out8), -2) << id;
        EXPECT_EQ(ReadDEElement16(id, &out16), -2) << id;
        EXPECT_EQ(out8, 0x5a);
        EXPECT_EQ(out16, 0x5a5a);
    }
    EXPECT_EQ(ReadDEElement8(1, nullptr), -2);
    EXPECT_EQ(ReadDEElement16(1, nullptr), -2);
    EXPECT_EQ(ReadDEBrandType(nullptr), -2);
    EXPECT_EQ(ReadDEVehicleType(nullptr), -2);
}

TEST_F(DEBlockTest, BlockReadsUpTo1024Bytes)
{
    std::string buffer(1025, 'x');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&buffer[0]);
    // 1025 exceeds the 1024-byte block and is refused before anything is written.
    EXPECT_EQ(ReadDEBlock(bytes, 1025), -1);
    EXPECT_EQ(buffer, std::string(1025, 'x'));
    EXPECT_EQ(ReadDEBlock(bytes, 0), -1);
    EXPECT_EQ(ReadDEBlock(nullptr, 16), -1);
    // A full read fills exactly 1024 bytes, and the 1025th stays 'x'.
    EXPECT_EQ(ReadDEBlock(bytes, 1024), 0);
    EXPECT_EQ(buffer, expected_block_ + "x");
}

TEST_F(DEBlockTest, AMissingOrShortDeviceFailsEveryReader)
{
    for (bool present : {false, true}) {
        unlink("/unit/dev/hd0");
        if (present)
            WriteDevice(kMiB - 1, {});  // one byte short of the area
        uint8_t block[16];
        // The block read fails with -1, while the element readers return -2 and leave their
        // outputs unchanged.
        EXPECT_EQ(ReadDEBlock(block, sizeof block), -1);
        uint16_t brand = 77;
        uint8_t vehicle = 77;
        uint8_t splash = 77;
        EXPECT_EQ(ReadDEBrandType(&brand), -2);
        EXPECT_EQ(ReadDEVehicleType(&vehicle), -2);
        EXPECT_EQ(ReadDEElement8(kDESplashScreen, &splash), -2);
        EXPECT_EQ(brand, 77);
        EXPECT_EQ(vehicle, 77);
        EXPECT_EQ(splash, 77);
    }
}

}  // namespace
