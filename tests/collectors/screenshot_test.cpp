/*
 * Tests the screenshot capture: CaptureScreenshot sends a request from UTIL_MID to SS_PLM and
 * writes the reply as screenshot.bmp, with a 54-byte bitmap header, in the given folder. A
 * ServicePlayer thread answers one request with a chosen id and payload, and Finish reports what
 * it received. Failures are read back from /tmp/util.log. WriteBmpHeader and WriteScreenshotFile
 * are also called directly.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/screenshot.h"
#include "frame/util_log.h"
#include "platform/message_center.h"
#include "platform/stop_signal.h"
#include "service_player.h"
#include "sim_picture.h"
#include "support/unit_env.h"

namespace {

using lt_test::ReadFile;
using lt_test::ServicePlayer;

const char kLog[] = "/tmp/util.log";
// A second stick without a size limit: the picture does not fit the first.
const char kFolder[] = "/fs/usb1/fastdevlog_20261212120000";
// The file each capture into kFolder is expected to create, or not.
const std::string kBitmap = std::string(kFolder) + "/screenshot.bmp";
// Passed as the wait limit where no reply is meant to come, so those tests end quickly.
constexpr int kShortLimitMs = 200;

// A picture of `size` bytes filled by FillTestPicture, so the bitmap's pixels can be compared with
// what the service sent.
std::string Picture(size_t size)
{
    std::string picture(size, '\0');
    FillTestPicture(reinterpret_cast<unsigned char*>(picture.data()), size);
    return picture;
}

// The header of a 800 x 480 top-down 32-bit bitmap of 1,536,054 bytes.
const std::string kHeader(
    "BM"
    "\x36\x70\x17\x00"  // file size 1,536,054
    "\x00\x00\x00\x00"  // reserved
    "\x36\x00\x00\x00"  // pixels at 54
    "\x28\x00\x00\x00"  // information header of 40
    "\x20\x03\x00\x00"  // width 800
    "\x20\xfe\xff\xff"  // height -480: top row first
    "\x01\x00"          // one plane
    "\x20\x00"          // 32 bits per pixel
    "\x00\x00\x00\x00"  // uncompressed
    "\x00\x00\x00\x00"  // image size 0
    "\x09\x88\x00\x00"  // 34,825 pixels per metre across
    "\x09\x88\x00\x00"  // and down
    "\x00\x00\x00\x00"  // colours used
    "\x00\x00\x00\x00", // important colours
    54);

// SetUp sends the utility log to /tmp/util.log and creates kFolder.
class ScreenshotTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        SetLogFileName("/tmp", "util.log");
        lt_test::MakeDirs(kFolder);
    }
    static std::string Log() { return ReadFile(kLog); }
};

TEST_F(ScreenshotTest, AWholeScreenBecomesATopDownBitmap)
{
    // 1,536,000 bytes is 800 × 480 pixels × 4 bytes, the whole screen the header describes.
    const std::string picture = Picture(1536000);
    ServicePlayer service("SS_PLM", 100, picture);
    CaptureScreenshot(kFolder);
    const lt_test::ServiceRequestSeen& request = service.Finish();
    // The request has id 99 and an empty body; the player answers with id 100, the id a picture
    // must carry.
    EXPECT_EQ(request.id, 99);
    EXPECT_EQ(request.source, "UTIL_MID");
    EXPECT_EQ(request.length, 0);

    const std::string bitmap = ReadFile(kBitmap);
    // 54 header bytes plus 1,536,000 pixel bytes.
    ASSERT_EQ(bitmap.size(), 1536054u);
    EXPECT_EQ(bitmap.substr(0, 54), kHeader);
    EXPECT_TRUE(bitmap.substr(54) == picture);
    struct stat status;
    ASSERT_EQ(stat(kBitmap.c_str(), &status), 0);
    // The file is checked for mode 0600 and nothing in the log.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(Log(), "");
}

TEST_F(ScreenshotTest, TheHeaderRecordsTheSizeItIsGiven)
{
    const std::string path = "/tmp/header.bin";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // It returns the 54 bytes written. Only the file-size field at bytes 2 to 5 follows the
    // argument, little-endian, so 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(WriteBmpHeader(0x01020304, fd), 54);
    close(fd);
    std::string expected = kHeader;
    expected.replace(2, 4, "\x04\x03\x02\x01");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(ScreenshotTest, AReplyThatIsNotOneWholeScreenWritesNoFile)
{
    // Empty, short, one byte off each way, and double: any size but exactly one screen is refused.
    for (size_t size : {size_t{0}, size_t{4}, size_t{3200}, size_t{1535999}, size_t{1536001},
                        size_t{2 * 1536000}}) {
        SCOPED_TRACE(size);
        // Each case starts from a reset unit, so the log and folder are set up again.
        lt_test::ResetUnit();
        SetLogFileName("/tmp", "util.log");
        lt_test::MakeDirs(kFolder);
        ServicePlayer service("SS_PLM", 100, Picture(size));
        CaptureScreenshot(kFolder);
        // rc 0 shows the service did get the request, so the refusal comes from the reply's size.
        EXPECT_EQ(service.Finish().rc, 0);
        EXPECT_FALSE(lt_test::Exists(kBitmap));
        EXPECT_EQ(Log(), "Failed to create screenshot");
    }
}

TEST_F(ScreenshotTest, AReplyWithAnotherIdEndsTheCallQuietly)
{
    // A reply with id 4 rather than 100 writes no file and no log line.
    ServicePlayer service("SS_PLM", 4, Picture(1536000));
    CaptureScreenshot(kFolder);
    EXPECT_EQ(service.Finish().rc, 0);
    EXPECT_FALSE(lt_test::Exists(kBitmap));
    EXPECT_EQ(Log(), "");
}

TEST_F(ScreenshotTest, NoReplyInTimeIsLoggedAndTheHandlesAreClosed)
{
    // Counted before the capture to show that a timed-out wait leaks no descriptor.
    const int descriptors = lt_test::OpenDescriptorCount();
    CaptureScreenshot(kFolder, kShortLimitMs);
    EXPECT_EQ(Log(), "No reply from SS_PLM\n");
    EXPECT_FALSE(lt_test::Exists(kBitmap));
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The request still waits for the service.
    EXPECT_EQ(lt_test::ListDir("/tmp/qxmc/SS_PLM").size(), 1u);
}

// A stop does not wait out the service: the wait for its reply ends at
// once, without the line of a service that did not answer.
TEST_F(ScreenshotTest, AStopEndsTheWaitForTheReplyAtOnce)
{
    // The stop arrives after 0.2 s, while the capture is still waiting for SS_PLM.
    std::thread stop([] {
        usleep(200000);
        RequestStop(SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    CaptureScreenshot(kFolder);  // the service may take 30 s
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stop.join();
    // 0.2 s until the stop, plus a 1 s margin.
    EXPECT_LT(took.count(), 0.2 + 1.0);
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(lt_test::Exists(kBitmap));
}

TEST_F(ScreenshotTest, AReplyLeftFromAnEarlierRequestIsNotTakenForTheAnswer)
{
    const std::string stale = Picture(1536000);
    // A full-size reply is already waiting in UTIL_MID's queue before the capture sends its
    // request. It is not used, and the queue is found empty afterwards.
    ASSERT_EQ(McSendOnce("UTIL_MID", "SS_PLM", 100, stale.data(), static_cast<unsigned>(stale.size())), 0);
    CaptureScreenshot(kFolder, kShortLimitMs);
    EXPECT_EQ(Log(), "No reply from SS_PLM\n");
    EXPECT_FALSE(lt_test::Exists(kBitmap));
    EXPECT_TRUE(lt_test::ListDir("/tmp/qxmc/UTIL_MID").empty());
}

TEST_F(ScreenshotTest, QueuesThatCannotBeOpenedAreNamed)
{
    // BreakQueue clears /tmp/qxmc first, so the second call makes SS_PLM openable again and leaves
    // only UTIL_MID broken.
    lt_test::BreakQueue("SS_PLM");
    CaptureScreenshot(kFolder, kShortLimitMs);
    lt_test::BreakQueue("UTIL_MID");
    CaptureScreenshot(kFolder, kShortLimitMs);
    EXPECT_EQ(Log(), "Unable to open the queue SS_PLM\nUnable to open the queue UTIL_MID\n");
    EXPECT_FALSE(lt_test::Exists(kBitmap));
}

TEST_F(ScreenshotTest, AMissingFolderFailsTheCreation)
{
    ServicePlayer service("SS_PLM", 100, Picture(1536000));
    // The open failure goes to stderr, while the utility log gets the same line, with no newline,
    // as a wrong-sized reply.
    const std::string err = lt_test::CaptureStderr([] { CaptureScreenshot("/fs/usb0/gone"); });
    EXPECT_EQ(service.Finish().rc, 0);
    EXPECT_EQ(err, "l_fd is not created: No such file or directory\n");
    EXPECT_EQ(Log(), "Failed to create screenshot");
}

// The first stick holds 1 MiB: the picture fills it part of the way.
TEST_F(ScreenshotTest, AFullStickEndsTheRunAndLeavesNoPartOfThePicture)
{
    const std::string folder = "/fs/usb0/fastdevlog_20261212120000";
    lt_test::MakeDirs(folder);
    ServicePlayer service("SS_PLM", 100, Picture(1536000));
    int thrown = 0;
    // The full stick ends the call with a thrown int, the errno 28 checked below, and the folder
    // is left empty.
    try {
        CaptureScreenshot(folder.c_str());
    } catch (int error) {
        thrown = error;
    }
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(lt_test::ListDir(folder), std::vector<std::string>{});
    EXPECT_EQ(Log(),
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
}

// A write that fails for another reason than space: the file size limit.
TEST_F(ScreenshotTest, AFailedWriteLeavesNoShortFile)
{
    const std::string picture = Picture(1536000);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The limit lets 100,000 bytes be written.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = WriteScreenshotFile(kFolder, 1536000,
                                           reinterpret_cast<const uint8_t*>(picture.data()));
    // Limit and signal are restored before the checks so that later tests run unlimited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(lt_test::Exists(kBitmap));
    EXPECT_EQ(Log(), "");
}

TEST_F(ScreenshotTest, TheFileIsWrittenOnlyFromAWholeScreen)
{
    const std::string picture = Picture(1536000);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(picture.data());
    // One byte short gives -1 and no file, while exactly one screen writes the full bitmap.
    EXPECT_EQ(WriteScreenshotFile(kFolder, 1535999, pixels), -1);
    EXPECT_FALSE(lt_test::Exists(kBitmap));
    EXPECT_EQ(WriteScreenshotFile(kFolder, 1536000, pixels), 0);
    EXPECT_EQ(ReadFile(kBitmap).size(), 1536054u);
}

}  // namespace
