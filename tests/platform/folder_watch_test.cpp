#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/folder_watch.h"
#include "support/unit_env.h"

namespace {

bool NewsWaiting(int watch)
{
    struct pollfd p = {watch, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

class FolderWatchTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        ASSERT_EQ(mkdir("/tmp/a", 0700), 0);
        ASSERT_EQ(mkdir("/tmp/b", 0700), 0);
        const int probe = WatchFolder("/tmp/a");
        if (probe < 0)
            GTEST_SKIP() << "no folder watch on this platform";
        CloseFolderWatch(probe);
    }
    void TearDown() override
    {
        CloseKeptFolderWatches();
        lt_test::UnitTest::TearDown();
    }
};

// A watch given back is handed out again for its own folder only, while no
// one holds it, and without the news that came meanwhile.
TEST_F(FolderWatchTest, AKeptWatchIsHandedOutAgainForItsOwnFolder)
{
    const int a = WatchFolder("/tmp/a");
    ASSERT_GE(a, 0);
    KeepFolderWatch(a);
    const int b = WatchFolder("/tmp/b");
    EXPECT_NE(b, a);
    lt_test::WriteFile("/tmp/a/while-kept", "x");
    ASSERT_TRUE(NewsWaiting(a));
    EXPECT_EQ(WatchFolder("/tmp/a"), a);
    EXPECT_FALSE(NewsWaiting(a));
    const int second = WatchFolder("/tmp/a");  // a is held: a watch of its own
    EXPECT_NE(second, a);

    // Both still report what comes.
    lt_test::WriteFile("/tmp/a/after", "x");
    EXPECT_TRUE(NewsWaiting(a));
    EXPECT_TRUE(NewsWaiting(second));
    KeepFolderWatch(second);
    KeepFolderWatch(b);
    KeepFolderWatch(a);
}

// The folder removed and made again under the same name, while its watch was
// kept: the next watch reports the new folder's news, not the old one's end.
TEST_F(FolderWatchTest, AFolderMadeAgainGetsAWatchThatWorks)
{
    const int old = WatchFolder("/tmp/a");
    ASSERT_GE(old, 0);
    KeepFolderWatch(old);
    ASSERT_EQ(rmdir("/tmp/a"), 0);
    ASSERT_EQ(mkdir("/tmp/a", 0700), 0);
    const int watch = WatchFolder("/tmp/a");
    ASSERT_GE(watch, 0);
    lt_test::WriteFile("/tmp/a/message", "x");
    ASSERT_TRUE(NewsWaiting(watch));
    FolderNews news;
    ReadFolderNews(watch, &news);
    EXPECT_GT(news.size, 0);
    EXPECT_FALSE(FolderWentAway(news));
    KeepFolderWatch(watch);
}

// Kept watches are few: giving back many closes all but a handful, the
// oldest first. A fork's child never gets the parent's kept watch, which the
// parent still has afterwards.
TEST_F(FolderWatchTest, KeptWatchesAreBoundedAndStayWithTheirProcess)
{
    const int before = static_cast<int>(lt_test::ListDir("/proc/self/fd").size());
    int watches[40];
    for (int i = 0; i < 40; ++i) {
        const std::string dir = "/tmp/f" + std::to_string(i);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        watches[i] = WatchFolder(dir.c_str());
        ASSERT_GE(watches[i], 0);
    }
    for (int w : watches)
        KeepFolderWatch(w);
    const int kept = static_cast<int>(lt_test::ListDir("/proc/self/fd").size()) - before;
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 8);

    const int a = WatchFolder("/tmp/a");
    ASSERT_GE(a, 0);
    KeepFolderWatch(a);
    const pid_t child = fork();
    if (child == 0) {
        lt_test::WriteFile("/tmp/a/first", "x");
        const int mine = WatchFolder("/tmp/a");
        lt_test::WriteFile("/tmp/a/second", "x");
        // The child's watch sees its news and reads it; the parent's kept
        // one is not read here.
        if (mine < 0 || !NewsWaiting(mine))
            _exit(1);
        FolderNews news;
        ReadFolderNews(mine, &news);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(NewsWaiting(a));  // the child's files, still unread here
    EXPECT_EQ(WatchFolder("/tmp/a"), a);
    KeepFolderWatch(a);
}

}  // namespace
