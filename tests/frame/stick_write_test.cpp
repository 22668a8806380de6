/*
 * Exercises WriteToStick on the stick at /fs/usb0. A write with room returns the full byte count.
 * A stick that fills during the write ends the run by throwing an int. Any other write failure
 * comes back as -1 with errno set and nothing printed.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/output_folder.h"
#include "frame/stick_write.h"
#include "support/unit_env.h"

namespace {

class StickWriteTest : public lt_test::UnitTest {};

TEST_F(StickWriteTest, WritesEverythingWhenThereIsRoom)
{
    int fd = open("/fs/usb0/f", O_WRONLY | O_CREAT, 0644);
    std::string data(100000, 'd');
    // All 100000 bytes are reported by one call, and the file read back after closing matches them
    // byte for byte.
    EXPECT_EQ(WriteToStick(fd, data.data(), data.size()), 100000);
    close(fd);
    EXPECT_EQ(lt_test::ReadFile("/fs/usb0/f"), data);
}

TEST_F(StickWriteTest, AFullStickEndsTheRunEvenAfterAShortWrite)
{
    // Leave a little room, so that the first write is short and the retry
    // meets the full stick.
    std::string filler = lt_test::FillUp("/fs/usb0");
    // Emptying the first filler and writing a second one of 1 MiB less three 4096-byte blocks
    // leaves some room. Part of the 64 KiB lands before the stick is full, which the nonempty file
    // checked at the end shows.
    truncate(filler.c_str(), 0);
    lt_test::WriteFile("/fs/usb0/.filler2", std::string(1048576 - 3 * 4096, 'f'));
    int fd = open("/fs/usb0/f", O_WRONLY | O_CREAT, 0644);
    std::string data(64 * 1024, 'd');
    int thrown = 0;
    lt_test::CaptureStdout([&] {
        try {
            WriteToStick(fd, data.data(), data.size());
        } catch (int e) {
            thrown = e;
        }
    });
    close(fd);
    EXPECT_EQ(thrown, 28);
    EXPECT_GT(lt_test::ReadFile("/fs/usb0/f").size(), 0u);
}

TEST_F(StickWriteTest, OtherFailuresAreTheCallersToHandle)
{
    // A descriptor opened read-only makes the write fail with EBADF rather than on a full stick,
    // so the call returns -1 instead of throwing.
    int fd = open("/fs/usb0/f", O_RDONLY | O_CREAT, 0644);
    errno = 0;
    std::string out = lt_test::CaptureStdout([&] { EXPECT_EQ(WriteToStick(fd, "x", 1), -1); });
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(out, "");
    close(fd);
}

}  // namespace
