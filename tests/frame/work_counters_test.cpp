// The counters the long loops bump for the status line, and the waits that
// say what they wait for.
#include <string>

#include <gtest/gtest.h>

#include "frame/work_counters.h"
#include "platform/monotonic_clock.h"

namespace {

TEST(WorkCountersTest, AStepStartsWithNothingDone)
{
    // ResetStepWork zeroes all three counters, whatever was counted before.
    ResetStepWork();
    CountBytesCopied(4096);
    CountFileWalked();
    CountBytesHashed(512);
    EXPECT_EQ(g_work.bytes_copied.load(), 4096);
    ResetStepWork();
    EXPECT_EQ(g_work.bytes_copied.load(), 0);
    EXPECT_EQ(g_work.files_walked.load(), 0);
    EXPECT_EQ(g_work.bytes_hashed.load(), 0);
}

TEST(WorkCountersTest, AnActivityLastsAsLongAsItsScopeAndGivesBackTheOneAround)
{
    EXPECT_EQ(CurrentActivity().kind, ActivityKind::kNone);
    {
        const int64_t before = MonotonicClockMs();
        // The arguments are the kind, the text kept as what, the limit in ms, the size, and the
        // input path.
        ActivityScope command(ActivityKind::kCommand, "gzip", 60000, 1 << 20,
                              "/fs/rwdata/dumps/a.core.gz");
        Activity now = CurrentActivity();
        EXPECT_EQ(now.kind, ActivityKind::kCommand);
        EXPECT_STREQ(now.what, "gzip");
        EXPECT_STREQ(now.input, "/fs/rwdata/dumps/a.core.gz");
        EXPECT_EQ(now.limit_ms, 60000);
        EXPECT_EQ(now.size, 1 << 20);
        EXPECT_GE(now.started_ms, before);
        CountBytesHashed(100);
        {
            // Opening a hashing scope sets bytes_hashed back to zero. Once it closes, the command
            // scope is current again.
            ActivityScope hashing(ActivityKind::kHashing, "/dev/hd0", 0, 64);
            EXPECT_EQ(CurrentActivity().kind, ActivityKind::kHashing);
            EXPECT_EQ(g_work.bytes_hashed.load(), 0);  // a range is hashed from its start
        }
        EXPECT_STREQ(CurrentActivity().what, "gzip");
    }
    // With no scope open, the current activity is kNone again.
    EXPECT_EQ(CurrentActivity().kind, ActivityKind::kNone);
}

TEST(WorkCountersTest, TextsLongerThanTheirRoomAreCut)
{
    const std::string path(400, 'p');
    // The 400-character input is cut to kActivityTextSize - 1 characters, leaving room for the
    // terminating NUL, while the short what text stays whole.
    ActivityScope command(ActivityKind::kCommand, "openssl", 0, -1, path.c_str());
    EXPECT_EQ(std::string(CurrentActivity().input), path.substr(0, kActivityTextSize - 1));
    EXPECT_STREQ(CurrentActivity().what, "openssl");
}

}  // namespace
