/*
 * Tests unitsim::WriteUnitImage, which writes a device image at /unit/dev/hd0 from
 * UnitImageOptions: DPS fields in a provisioning area in the device's last MiB, a DE block, two
 * images, an mlo region and an update-pending flag. The tests read the file back and check bytes
 * at fixed offsets. They also check where pattern-filled regions stop, that bad options give -1
 * with EINVAL, and that unfilled regions are left sparse.
 */
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/unit_env.h"
#include "unit_image.h"

namespace {

const char kImage[] = "/unit/dev/hd0";

class UnitImageTest : public lt_test::UnitTest {};

// Returns up to `length` bytes at `position`; substr shortens the result at the end of the image.
std::string At(const std::string& image, uint64_t position, size_t length)
{
    return image.substr(static_cast<size_t>(position), length);
}

TEST_F(UnitImageTest, EveryRegionLandsWhereTheUnitKeepsIt)
{
    const uint64_t size = 20u << 20;
    unitsim::UnitImageOptions options;
    options.device_size = size;
    options.dps_fields[eESN] = {'E', 'S', 'N', '0', '0', '0', '0', '1'};
    options.dps_fields[eDPS_Reserved3] = {0x42};
    // Index 139 is accepted and 140 is refused, as the check below shows.
    ASSERT_TRUE(unitsim::SetDEElement(options.de_block, 139, 0xabcd));
    ASSERT_TRUE(unitsim::SetDEElement(options.de_block, 37, 0x1102));  // one byte wide
    EXPECT_FALSE(unitsim::SetDEElement(options.de_block, 140, 1));
    options.ifs1 = {true, 8, 100, false};
    options.ifs2 = {true, 1020, 0x01020304, false};
    options.mlo = {true, 0x1234, false};
    options.update_pending = {'P', 'E', 'N', 'D', 'I', 'N', 'G', '!'};
    ASSERT_EQ(unitsim::WriteUnitImage(kImage, options), 0);

    const std::string image = lt_test::ReadFile(kImage);
    ASSERT_EQ(image.size(), size);
    // The provisioning area starts one MiB before the device's end.
    const uint64_t area = size - 1048576;
    EXPECT_EQ(At(image, area + 129, 8), "ESN00001");
    EXPECT_EQ(At(image, area + 2189, 1), "\x42");
    // The value 0xabcd is stored little-endian.
    EXPECT_EQ(At(image, area + 3072 + 145, 2), "\xcd\xab");
    // Only the low byte of 0x1102 is kept, since the element is one byte wide; the high byte 0x11
    // is dropped.
    EXPECT_EQ(At(image, area + 3072 + 36, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(At(image, 198656 + 8, 4), std::string("\xeb\x7e\xff\x00", 4));
    // 100 is stored as four little-endian bytes.
    EXPECT_EQ(At(image, 198656 + 44, 4), std::string("\x64\x00\x00\x00", 4));
    EXPECT_EQ(At(image, 16360448 + 1020, 4), std::string("\xeb\x7e\xff\x00", 4));
    EXPECT_EQ(At(image, 16360448 + 1056, 4), "\x04\x03\x02\x01");
    EXPECT_EQ(At(image, 131584, 4), std::string("\x34\x12\x00\x00", 4));
    EXPECT_EQ(At(image, 1536, 8), "PENDING!");
    // mlo's last option is false, and these bytes stay zero.
    EXPECT_EQ(At(image, 131072, 16), std::string(16, '\0'));  // not filled
}

TEST_F(UnitImageTest, FilledImagesStopWhereTheNextRegionBegins)
{
    unitsim::UnitImageOptions options;
    options.device_size = 16360448 + 4096;  // the provisioning area overlaps the second image
    // Stored sizes far past the device with filling on, so each fill has to stop at the next
    // region.
    options.ifs1 = {true, 0, 0x7FFFFFFF, true};
    options.ifs2 = {true, 0, 0x7FFFFFFF, true};
    options.mlo = {true, 51199, true};
    options.dps_fields[eESN] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    ASSERT_EQ(unitsim::WriteUnitImage(kImage, options), 0);

    const std::string image = lt_test::ReadFile(kImage);
    const uint64_t area = options.device_size - 1048576;
    // The byte just before the provisioning area holds the pattern, and the ESN is still written
    // after it.
    EXPECT_EQ(static_cast<uint8_t>(image[area - 1]), unitsim::PatternByte(area - 1));
    EXPECT_EQ(At(image, area + 129, 8), "12345678");
    EXPECT_EQ(At(image, 16360448, 4), std::string("\xeb\x7e\xff\x00", 4));
    // The mlo fill ends at this byte; the next one stays zero.
    EXPECT_EQ(static_cast<uint8_t>(image[131072 + 51718]), unitsim::PatternByte(131072 + 51718));
    EXPECT_EQ(image[131072 + 51719], '\0');
}

TEST_F(UnitImageTest, RegionsOutsideTheDeviceAreRefused)
{
    struct Case {
        const char* what;
        unitsim::UnitImageOptions options;
    };
    // errno is cleared before each call, so the EINVAL check shows that the call itself set it.
    Case cases[5];
    cases[0].what = "field too long";
    // Nine bytes, one more than the eight-byte ESN written above.
    cases[0].options.dps_fields[eESN] = std::vector<uint8_t>(9, 'x');
    cases[1].what = "unknown field";
    cases[1].options.dps_fields[static_cast<DPSFieldId>(18)] = {1};
    cases[2].what = "second image past the end";
    // An 8 MiB device ends before the offset 16360448, where the second image is checked above.
    cases[2].options.device_size = 8u << 20;
    cases[2].options.ifs2.present = true;
    cases[3].what = "provisioning area larger than the device";
    // A 4096-byte device is smaller than the one-MiB provisioning area.
    cases[3].options.device_size = 4096;
    cases[3].options.dps_fields[eProvisionFlag] = {1};
    cases[4].what = "flag of the wrong size";
    // Three bytes, where the first test gave eight.
    cases[4].options.update_pending = {1, 2, 3};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(unitsim::WriteUnitImage(kImage, c.options), -1) << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
    }
}

TEST_F(UnitImageTest, UnfilledRegionsTakeNoSpace)
{
    unitsim::UnitImageOptions options;
    options.device_size = 64u << 20;
    options.ifs1 = {true, 0, 4000000, false};
    options.dps_fields[eESN] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    ASSERT_EQ(unitsim::WriteUnitImage(kImage, options), 0);
    struct stat st;
    ASSERT_EQ(stat(kImage, &st), 0);
    EXPECT_EQ(st.st_size, 64 << 20);
    // The file reports its full 64 MiB, but st_blocks counts 512-byte units and stays under 1 MiB,
    // so the unfilled image takes no space.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

}  // namespace
