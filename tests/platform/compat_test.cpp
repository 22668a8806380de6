#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/compat.h"
#include "platform/thread_abort.h"
#include "support/unit_env.h"

namespace {

TEST(Strcmpi, ComparesWholeStringsWithoutRegardToCase)
{
    EXPECT_EQ(strcmpi("PARAMLOG", "paramlog"), 0);
    EXPECT_EQ(strcmpi(".IMG", ".img"), 0);
    EXPECT_NE(strcmpi("param", "paramlog"), 0);
    EXPECT_NE(strcmpi("paramlog2", "paramlog"), 0);
    EXPECT_NE(strcmpi("", "paramlog"), 0);
}

class ReadBlockTest : public lt_test::UnitTest {};

TEST_F(ReadBlockTest, ReadsWholeBlocksByNumber)
{
    std::string data;
    for (int i = 0; i < 5 * 512 + 100; ++i)
        data.push_back(static_cast<char>(i * 7));
    lt_test::WriteFile("/tmp/image", data);
    int fd = open("/tmp/image", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4 * 512];
    EXPECT_EQ(readblock(fd, 512, 1, 2, buf), 2);
    EXPECT_EQ(std::string(buf, 1024), data.substr(512, 1024));
    // Past the end only whole blocks count: blocks 4 and the 100-byte rest.
    EXPECT_EQ(readblock(fd, 512, 4, 4, buf), 1);
    EXPECT_EQ(readblock(fd, 512, 9, 2, buf), 0);
    close(fd);
    EXPECT_EQ(readblock(-1, 512, 0, 1, buf), -1);
}

std::atomic<int> g_stage{0};

// Waits in a read that never ends, as the VIN thread waits for its queue:
// a thread aborted inside pause() or poll() loses ThreadSanitizer's view of
// its later locks, a thread aborted in read() does not.
void* WaitForever(void* fd)
{
    g_stage = 1;
    static char c;  // not on the stack, which the abort unwinds behind AddressSanitizer's back
    for (;;)
        read(*static_cast<int*>(fd), &c, 1);
    return nullptr;
}

void* ReturnAtOnce(void*)
{
    g_stage = 2;
    return nullptr;
}

TEST(ThreadAbort, EndsAWaitingThreadAndReportsAFinishedOne)
{
    static AbortableThread waiting;
    static int never[2];  // nobody writes
    ASSERT_EQ(pipe(never), 0);
    g_stage = 0;
    ASSERT_EQ(ThreadStart(&waiting, WaitForever, &never[0]), 0);
    while (g_stage != 1)
        usleep(1000);
    EXPECT_EQ(ThreadAbort(&waiting), 0);
    for (int i = 0; i < 5000 && ThreadRunning(&waiting); ++i)
        usleep(1000);
    EXPECT_FALSE(ThreadRunning(&waiting));
    EXPECT_EQ(ThreadAbort(&waiting), ESRCH);  // ended: never touched again
    close(never[0]);
    close(never[1]);

    static AbortableThread quick;
    ASSERT_EQ(ThreadStart(&quick, ReturnAtOnce, nullptr), 0);
    for (int i = 0; i < 5000 && ThreadRunning(&quick); ++i)
        usleep(1000);
    EXPECT_EQ(g_stage, 2);
    EXPECT_EQ(ThreadAbort(&quick), ESRCH);
}

}  // namespace
