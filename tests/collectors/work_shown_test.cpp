// What the collectors let a status line show while they wait: the bytes of
// an image range hashed against its size, and the service whose reply is
// awaited with the time it may take.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collectors/image_hash.h"
#include "collectors/screenshot.h"
#include "frame/util_log.h"
#include "frame/work_counters.h"
#include "platform/stop_signal.h"
#include "support/unit_env.h"
#include "unit_image.h"

namespace {

class CollectorWorkTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        SetLogFileName("/tmp", "util.log");
        lt_test::MakeDirs("/fs/usb0/out");
    }
    void TearDown() override { ForgetStopForTest(); }

    // Looks at what the step is doing until `kind` shows, as the status line
    // does at its own pace; the bound only keeps a broken test from hanging.
    static Activity SeenWhileItRuns(ActivityKind kind)
    {
        Activity seen;
        for (int i = 0; i < 100000 && seen.kind != kind; ++i) {
            seen = CurrentActivity();
            usleep(100);
        }
        return seen;
    }
};

TEST_F(CollectorWorkTest, AnImageRangeIsShownWithItsSizeAndHashedPieceByPiece)
{
    // One image that claims 2 GiB on a device of 600 MiB: hashed as far as
    // the device goes, which takes long enough to be seen.
    unitsim::UnitImageOptions options;
    options.device_size = 600ull << 20;
    options.ifs1.present = true;
    options.ifs1.stored_size = 0x7FFFFFF0;
    options.ifs1.fill = false;
    ASSERT_EQ(unitsim::WriteUnitImage("/unit/dev/hd0", options), 0) << strerror(errno);
    ResetStepWork();
    std::thread hashing([] { HashIFSImages("/fs/usb0/out"); });
    const Activity seen = SeenWhileItRuns(ActivityKind::kHashing);
    const int64_t part = g_work.bytes_hashed.load();
    hashing.join();
    EXPECT_EQ(seen.kind, ActivityKind::kHashing);
    EXPECT_EQ(seen.size, 0x7FFFFFF0);
    EXPECT_LE(part, static_cast<int64_t>(options.device_size));
    EXPECT_EQ(g_work.bytes_hashed.load(), static_cast<int64_t>(options.device_size) - 388 * 512);
    EXPECT_EQ(CurrentActivity().kind, ActivityKind::kNone);
}

TEST_F(CollectorWorkTest, AServiceWaitIsShownWithTheTimeItMayTake)
{
    std::thread capture([] { CaptureScreenshot("/fs/usb0/out"); });
    const Activity seen = SeenWhileItRuns(ActivityKind::kServiceWait);
    RequestStop(SIGTERM);  // no service answers; the stop ends the wait
    capture.join();
    EXPECT_EQ(seen.kind, ActivityKind::kServiceWait);
    EXPECT_STREQ(seen.what, "SS_PLM");
    EXPECT_EQ(seen.limit_ms, kScreenshotReplyLimitMs);
    EXPECT_EQ(CurrentActivity().kind, ActivityKind::kNone);
}

}  // namespace
