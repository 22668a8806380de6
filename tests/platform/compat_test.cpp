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

void* WaitForever(void*)
{
    g_stage = 1;
    for (;;)
        pause();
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
    g_stage = 0;
    ASSERT_EQ(ThreadStart(&waiting, WaitForever, nullptr), 0);
    while (g_stage != 1)
        usleep(1000);
    EXPECT_EQ(ThreadAbort(&waiting), 0);
    for (int i = 0; i < 5000 && waiting.running; ++i)
        usleep(1000);
    EXPECT_FALSE(waiting.running);
    EXPECT_EQ(ThreadAbort(&waiting), ESRCH);  // ended: never touched again

    static AbortableThread quick;
    ASSERT_EQ(ThreadStart(&quick, ReturnAtOnce, nullptr), 0);
    for (int i = 0; i < 5000 && quick.running; ++i)
        usleep(1000);
    EXPECT_EQ(g_stage, 2);
    EXPECT_EQ(ThreadAbort(&quick), ESRCH);
}

}  // namespace
