#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "transfer/file_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::WriteFile;

class FileCrcTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        lt_test::MakeDirs("/fs/rwdata/keldlogs");
    }
};

// The checksum bit by bit, straight from the polynomial: register from all
// ones, reflected polynomial 0xEDB88320, no final inversion.
uint32_t ReferenceChecksum(const std::string& data)
{
    uint32_t reg = 0xFFFFFFFF;
    for (unsigned char byte : data) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ ((reg & 1) ? 0xEDB88320u : 0u);
    }
    return reg;
}

std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

TEST_F(FileCrcTest, KnownValues)
{
    struct Case {
        std::string data;
        uint32_t crc;
    };
    const Case cases[] = {
        {"abc", 0xCADBBE3Du},
        {"", 0xFFFFFFFFu},
        {"123456789", 0x340BC6D9u},  // the complement of the check value 0xCBF43926
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        WriteFile("/fs/rwdata/keldlogs/f", c.data);
        uint32_t crc = 0;
        EXPECT_EQ(GetFileCRC("/fs/rwdata/keldlogs/f", crc), 0);
        EXPECT_EQ(crc, c.crc);
        EXPECT_EQ(crc, ReferenceChecksum(c.data));
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCrcTest, WholeBlocksAndRemaindersAllCount)
{
    for (size_t size : {511u, 512u, 513u, 32767u, 32768u, 32769u, 100000u, 1048577u, 3145733u}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size);
        WriteFile("/fs/rwdata/keldlogs/f", data);
        uint32_t crc = 0;
        EXPECT_EQ(GetFileCRC("/fs/rwdata/keldlogs/f", crc), 0);
        EXPECT_EQ(crc, ReferenceChecksum(data));
    }
}

TEST_F(FileCrcTest, BytesPastFourGibibytesAreReadFromTheirOwnOffset)
{
    // A sparse file: four gibibytes of zeros, then "abcd". On the stick's
    // tmpfs it takes one page, and its holes read fastest.
    const off_t four_gib = 4LL * 1024 * 1024 * 1024;
    int fd = open("/fs/usb0/huge", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "abcd", 4, four_gib), 4);
    close(fd);
    uint32_t crc = 0;
    ASSERT_EQ(GetFileCRC("/fs/usb0/huge", crc), 0);

    // zlib's usual CRC-32 of the same bytes, the zeros joined by doubling.
    const std::string mebibyte(1048576, '\0');
    uLong zeros = crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), 1048576);
    for (off_t length = 1048576; length < four_gib; length *= 2)
        zeros = crc32_combine64(zeros, zeros, length);
    const uLong tail = crc32(0, reinterpret_cast<const Bytef*>("abcd"), 4);
    EXPECT_EQ(crc, static_cast<uint32_t>(~crc32_combine64(zeros, tail, 4)));
}

TEST_F(FileCrcTest, FailuresLeaveTheValueReachedAndSayWhy)
{
    uint32_t crc = 0;
    EXPECT_EQ(GetFileCRC(nullptr, crc), -1);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(GetFileCRC("/fs/rwdata/keldlogs/missing", crc), -1);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(Log(), "src is a Null pointerCann't open src to read data");
}

}  // namespace
