/*
 * Tests two folder walks, DebugUtilCopyFolder and DebugToolCopyFolderDiff, along with the
 * boot-count matcher behind the latter's filter. The kWalks table wraps both walks in one
 * signature, so a single test body checks what they share while SCOPED_TRACE names the walk that
 * failed. The fixture supplies an empty /fs/rwdata/logs and a process without BOOT_COUNT. Between
 * runs, tests clear the destination tree or the log, so each run's result and lines are judged on
 * their own. The tests cover copying, skipped entries and their log lines, the error policy,
 * full-stick throws that must leave no descriptor open, flush batching and incremental mirroring.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "open_watch.h"
#include "watched_calls.h"
#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

using Names = std::vector<std::string>;

class FolderCopyTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        lt_test::MakeDirs("/fs/rwdata/logs");
        // The environment is shared by the whole process, so every test starts with no boot count
        // unless it sets one itself.
        unsetenv("BOOT_COUNT");
    }
    // Clears a BOOT_COUNT set by a filter test so that it cannot reach later tests.
    void TearDown() override { unsetenv("BOOT_COUNT"); }
};

// Both walks, for what they have in common.
struct Walk {
    const char* name;
    int (*run)(const char* source, const char* destination);
};
int GuardedWalk(const char* source, const char* destination)
{
    return DebugUtilCopyFolder(source, destination);
}
int MirrorWalk(const char* source, const char* destination)
{
    // Passes false, so the boot-count filter stays off and both walks should copy the same set of
    // entries.
    return DebugToolCopyFolderDiff(source, destination, false);
}
const Walk kWalks[] = {{"DebugUtilCopyFolder", GuardedWalk}, {"DebugToolCopyFolderDiff", MirrorWalk}};

TEST_F(FolderCopyTest, AnEmptyFolderGivesAnEmptyFolder)
{
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        // Each walk must create the destination itself, even when there is nothing to put in it.
        lt_test::RemoveTree("/fs/usb0/out/logs");
        EXPECT_EQ(walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
        EXPECT_TRUE(Exists("/fs/usb0/out/logs"));
        EXPECT_EQ(ListDir("/fs/usb0/out/logs"), Names{});
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(FolderCopyTest, TreesAreCopiedWithTheirSubFolders)
{
    WriteFile("/fs/rwdata/logs/a.log", "a");
    lt_test::MakeDirs("/fs/rwdata/logs/sub/deeper");
    WriteFile("/fs/rwdata/logs/sub/b.log", "b");
    WriteFile("/fs/rwdata/logs/sub/deeper/c.log", "c");
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        lt_test::RemoveTree("/fs/usb0/out/logs");
        EXPECT_EQ(walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
        EXPECT_EQ(ReadFile("/fs/usb0/out/logs/a.log"), "a");
        EXPECT_EQ(ReadFile("/fs/usb0/out/logs/sub/b.log"), "b");
        EXPECT_EQ(ReadFile("/fs/usb0/out/logs/sub/deeper/c.log"), "c");
    }
}

TEST_F(FolderCopyTest, AFifoIsReportedWithItsWholeModeWord)
{
    ASSERT_EQ(mkfifo("/fs/rwdata/logs/pipe", 0644), 0);
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        // Clearing the log before each walk means the single expected line comes from this walk
        // alone. The FIFO is skipped, yet the walk still returns 0.
        lt_test::RemoveTree(lt_test::kLogPath);
        EXPECT_EQ(walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
        EXPECT_EQ(Log(), "File : /fs/rwdata/logs/pipe, Mode : 4516 not copied\n");
        EXPECT_EQ(ListDir("/fs/usb0/out/logs"), Names{});
    }
}

TEST_F(FolderCopyTest, ALinkBackIntoTheWalkIsNotEnteredAgain)
{
    lt_test::MakeDirs("/fs/rwdata/logs/sub");
    lt_test::MakeDirs("/fs/rwdata/other");
    WriteFile("/fs/rwdata/logs/sub/b.log", "b");
    WriteFile("/fs/rwdata/other/o.log", "o");
    ASSERT_EQ(symlink("/fs/rwdata/logs", "/fs/rwdata/logs/sub/up"), 0);
    // ".." from sub resolves to /fs/rwdata/logs, just as "up" does, so both links lead back into
    // the walk and must be refused.
    ASSERT_EQ(symlink("..", "/fs/rwdata/logs/sub/parent"), 0);
    // Links to folders off the walk path are trees like any other.
    ASSERT_EQ(symlink("/fs/rwdata/other", "/fs/rwdata/logs/one"), 0);
    ASSERT_EQ(symlink("/fs/rwdata/other", "/fs/rwdata/logs/sub/two"), 0);
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        lt_test::RemoveTree("/fs/usb0/out/logs");
        lt_test::RemoveTree(lt_test::kLogPath);
        EXPECT_EQ(walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
        // Neither looping link appears in the copy, while "two" does, because it leads off the
        // walk path.
        EXPECT_EQ(ListDir("/fs/usb0/out/logs/sub"), (Names{"b.log", "two"}));
        EXPECT_EQ(ReadFile("/fs/usb0/out/logs/one/o.log"), "o");
        EXPECT_EQ(ReadFile("/fs/usb0/out/logs/sub/two/o.log"), "o");
        std::vector<std::string> lines = lt_test::Lines(LogWithoutStamps());
        std::vector<std::string> loops;
        for (const std::string& line : lines) {
            if (line.rfind("Folder : ", 0) == 0)
                loops.push_back(line);
        }
        // The order of entries comes from the file system, so the two refusal lines are sorted
        // before they are compared.
        std::sort(loops.begin(), loops.end());
        EXPECT_EQ(loops, (Names{"Folder : /fs/rwdata/logs/sub/parent leads back into the walk, not copied\n",
                                "Folder : /fs/rwdata/logs/sub/up leads back into the walk, not copied\n"}));
    }
}

// A destination folder that is a link, at the top of the walk or below, is
// not entered: nothing lands where it leads.
TEST_F(FolderCopyTest, ADestinationFolderThatIsALinkIsNotEntered)
{
    lt_test::MakeDirs("/fs/rwdata/logs/sub");
    WriteFile("/fs/rwdata/logs/a.log", "a");
    WriteFile("/fs/rwdata/logs/sub/b.log", "b");
    lt_test::MakeDirs("/fs/rwdata/victim");
    for (const Walk& walk : kWalks) {
        for (const char* link : {"/fs/usb0/out/logs", "/fs/usb0/out/logs/sub"}) {
            SCOPED_TRACE(std::string(walk.name) + ", " + link);
            lt_test::RemoveTree("/fs/usb0/out/logs");
            // When the link stands for sub, its parent must exist as a real folder before symlink
            // can create the link.
            if (strcmp(link, "/fs/usb0/out/logs") != 0)
                lt_test::MakeDirs("/fs/usb0/out/logs");
            ASSERT_EQ(symlink("/fs/rwdata/victim", link), 0);
            walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs");
            EXPECT_EQ(ListDir("/fs/rwdata/victim"), Names{});
        }
    }
    // After the last case, where only sub was a link, a.log still reached the real top folder, so
    // refusing one folder does not end the walk.
    EXPECT_EQ(ReadFile("/fs/usb0/out/logs/a.log"), "a");
}

TEST_F(FolderCopyTest, AnEntryWhosePathWouldNotFitIsLeftOutWithALine)
{
    // The folder's path is 200 characters; an entry name of 60 makes 261.
    const std::string folder = "/fs/rwdata/" + std::string(189, 'f');
    const std::string name(60, 'n');
    lt_test::MakeDirs(folder);
    WriteFile(folder + "/" + name, "long");
    WriteFile(folder + "/short", "short");
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        lt_test::RemoveTree("/fs/usb0/out/f");
        lt_test::RemoveTree(lt_test::kLogPath);
        // The overlong entry is left out, but the walk still returns 0 and copies its sibling.
        EXPECT_EQ(walk.run(folder.c_str(), "/fs/usb0/out/f"), 0);
        EXPECT_EQ(ListDir("/fs/usb0/out/f"), Names{"short"});
        const std::string log = LogWithoutStamps();
        EXPECT_NE(log.find("Path too long : " + folder + "/" + name + " not copied\n"),
                  std::string::npos)
            << log;
        // The left-out entry gets no framing line, so it is reported only by its "Path too long"
        // line.
        EXPECT_EQ(log.find("/" + name + " <stamp>"), std::string::npos) << log;
    }
}

TEST_F(FolderCopyTest, EachFileIsFramedByLinesWithOneStamp)
{
    WriteFile("/fs/rwdata/logs/a.log", "a");
    WriteFile("/fs/rwdata/logs/b.log", "b");
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
    std::vector<std::string> lines = lt_test::Lines(Log());
    // There are two files, each with an opening and a closing line, giving four lines in all.
    ASSERT_EQ(lines.size(), 4u);
    // Sorting puts a's lines before b's. For one file, '+' sorts before '-' only if both lines
    // carry the same stamp, and that is exactly what the expectations below demand.
    std::sort(lines.begin(), lines.end());  // the order of entries is the file system's
    const std::regex framed("(/fs/rwdata/logs/[ab]\\.log) ([0-9]{14}) [+-]\n");
    std::smatch open_a, close_a, open_b, close_b;
    ASSERT_TRUE(std::regex_match(lines[0], open_a, framed)) << lines[0];
    ASSERT_TRUE(std::regex_match(lines[1], close_a, framed)) << lines[1];
    ASSERT_TRUE(std::regex_match(lines[2], open_b, framed)) << lines[2];
    ASSERT_TRUE(std::regex_match(lines[3], close_b, framed)) << lines[3];
    // The expected lines are rebuilt from the opening line's path and 14-digit stamp, so a closing
    // line with a different stamp fails the test.
    EXPECT_EQ(lines[0], open_a[1].str() + " " + open_a[2].str() + " +\n");
    EXPECT_EQ(lines[1], open_a[1].str() + " " + open_a[2].str() + " -\n");
    EXPECT_EQ(lines[2], open_b[1].str() + " " + open_b[2].str() + " +\n");
    EXPECT_EQ(lines[3], open_b[1].str() + " " + open_b[2].str() + " -\n");
    EXPECT_EQ(ReadFile("/fs/usb0/out/logs/b.log"), "b");
}

TEST_F(FolderCopyTest, OnlyTheLastLevelOfTheDestinationIsCreated)
{
    WriteFile("/fs/rwdata/logs/a.log", "a");
    // /fs/usb0/none does not exist, and the walk does not create missing parents. The mirror walk
    // puts strerror's text straight into its line.
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/none/logs", false), -1);
    EXPECT_EQ(Log(),
              "Error : Failed to create folder - /fs/usb0/none/logs Error No No such file or "
              "directory\n");
    lt_test::RemoveTree(lt_test::kLogPath);
    // On the same failure, the guarded walk runs the I/O error policy, framed by its "+" and "-"
    // lines, and then returns -1. ENOENT does not end the run.
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/logs", "/fs/usb0/none/logs"), -1);
    EXPECT_EQ(Log(),
              "Error : Failed to create folder - /fs/usb0/none/logs\n"
              "DebugToolHandleIOError +\n"
              "Error No = 2, Text = No such file or directory\n"
              "DebugToolHandleIOError -\n"
              "Failed to create folder\n");
    EXPECT_FALSE(Exists("/fs/usb0/none"));
}

TEST_F(FolderCopyTest, AMissingSourceRunsThePolicyAndCreatesNothing)
{
    // The mirror walk runs first, so its bare "Error" and policy lines come before the guarded
    // walk's "Error while opeining" lines.
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/none", "/fs/usb0/out/none", false), -1);
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/none", "/fs/usb0/out/none"), -1);
    EXPECT_EQ(Log(),
              "Error\n"
              "DebugToolHandleIOError +\n"
              "Error No = 2, Text = No such file or directory\n"
              "DebugToolHandleIOError -\n"
              "Error while opeining /fs/rwdata/none\n"
              "DebugToolHandleIOError +\n"
              "Error No = 2, Text = No such file or directory\n"
              "DebugToolHandleIOError -\n");
    // The source is checked before any destination folder is made.
    EXPECT_FALSE(Exists("/fs/usb0/out/none"));
}

// A full stick met three folders deep ends the run from inside the walk:
// every folder held open on the way down is closed as the int passes.
TEST_F(FolderCopyTest, AFullStickDeepInTheTreeLeavesNoFolderOpen)
{
    lt_test::MakeDirs("/fs/rwdata/logs/a/b");
    WriteFile("/fs/rwdata/logs/a/b/big.log", std::string(64 * 1024, 'x'));
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        lt_test::RemoveTree("/fs/usb0/out/logs");
        // The filler takes the stick's free room, so writing big.log three levels down fails with
        // 28, which the logged text elsewhere pairs with "No space left on device".
        const std::string filler = lt_test::FillUp("/fs/usb0");
        const int descriptors = lt_test::OpenDescriptorCount();
        EXPECT_EQ(ThrownBy([&] { walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"); }), 28);
        // An equal descriptor count shows that every folder opened on the way down was closed
        // while the throw unwound the walk.
        EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
        // Freeing the filler gives the next walk room to create its folders before it fills the
        // stick again.
        lt_test::RemoveTree(filler);
    }
}

TEST_F(FolderCopyTest, AFullStickWhenTheTopFolderIsMadeLeavesTheSourceClosed)
{
    lt_test::MakeDirs("/fs/rwdata/logs");
    WriteFile("/fs/rwdata/logs/a.log", "a");
    const int descriptors = lt_test::OpenDescriptorCount();
    // While no_room is in scope, making the top destination folder fails with ENOSPC before any
    // file is read.
    lt_test::FailingCall no_room("mkdir", "/fs/usb0/out/logs", ENOSPC);
    EXPECT_EQ(ThrownBy([] { DebugUtilCopyFolder("/fs/rwdata/logs", "/fs/usb0/out/logs"); }), 28);
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The log stops after the policy's error line, with no "DebugToolHandleIOError -", because the
    // throw ends the run inside the policy.
    EXPECT_EQ(Log(),
              "Error : Failed to create folder - /fs/usb0/out/logs\n"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
}

// A new tree is put on the device in batches of 1,000 copies, not file by
// file, and all of it before the walk returns.
TEST_F(FolderCopyTest, ATreeCopyFlushesTheStickOncePerBatchOfFiles)
{
    // Three folders of 700 empty files make 2,100 copies, enough to cross the 1,000 and 2,000
    // batch marks.
    for (int folder = 0; folder < 3; ++folder) {
        const std::string path = "/fs/rwdata/tree/" + std::to_string(folder);
        lt_test::MakeDirs(path);
        for (int file = 0; file < 700; ++file)
            WriteFile(path + "/" + std::to_string(file), "");
    }
    lt_test::FlushCount flushes;
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    // Tree copies never fsync individual files; they rely on syncfs alone.
    EXPECT_EQ(flushes.fsyncs(), 0);
    EXPECT_EQ(flushes.syncfses(), 3);  // after 1,000 and 2,000 copies and at the end
    EXPECT_EQ(ListDir("/fs/usb0/out/tree/2").size(), 700u);

    // A tree with nothing new to copy flushes nothing.
    lt_test::FlushCount again;
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    EXPECT_EQ(again.syncfses(), 0);

    // A single copy still puts itself on the device.
    WriteFile("/fs/rwdata/one", "one");
    lt_test::FlushCount single;
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/one", "/fs/usb0/out/one"), 0);
    // Outside a walk, one guarded copy flushes itself with exactly one fsync.
    EXPECT_EQ(single.fsyncs(), 1);
}

TEST_F(FolderCopyTest, BootCountDecidesForNumberedFiles)
{
    struct Case {
        const char* name;
        int result;
    };
    // Expected results: 0 for a name whose leading digits equal the boot count exactly and end the
    // name or meet a dot; -1 for another run of digits, such as 0012 (leading zeros are not
    // ignored), or an empty digit run before a dot, as in .hidden; 1 for anything else.
    const Case cases[] = {
        {"12.log", 0},      {"12", 0},         {"12.old.log", 0}, {"11.log", -1},
        {"0012.log", -1},   {"120.log", -1},   {"1.log", -1},     {".hidden", -1},
        {"syslog.txt", 1},  {"12a.log", 1},    {"a12.log", 1},    {"-12.log", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugToolMatchBootCount("12", c.name), c.result) << c.name;
    // With no boot count, every name counts as unnumbered and is kept.
    EXPECT_EQ(DebugToolMatchBootCount(nullptr, "11.log"), 1);
}

TEST_F(FolderCopyTest, TheBootFilterLeavesOutOtherBootsLogs)
{
    for (const char* name : {"12.log", "12", "11.log", "0012.log", ".hidden", "syslog.txt", "12a.log"})
        WriteFile(std::string("/fs/rwdata/logs/") + name, name);
    lt_test::MakeDirs("/fs/rwdata/logs/sub");
    WriteFile("/fs/rwdata/logs/sub/11.log", "old");
    WriteFile("/fs/rwdata/logs/sub/12.log", "new");
    setenv("BOOT_COUNT", "12", 1);
    // Passing true turns on the filter: names that match another boot (-1) are left out at every
    // level, including inside sub.
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/out/logs", true), 0);
    // .hidden, 0012.log and 11.log are dropped, while 12a.log and syslog.txt stay because they are
    // not numbered files.
    EXPECT_EQ(ListDir("/fs/usb0/out/logs"), (Names{"12", "12.log", "12a.log", "sub", "syslog.txt"}));
    EXPECT_EQ(ListDir("/fs/usb0/out/logs/sub"), Names{"12.log"});
    EXPECT_EQ(Log(), "");
}

TEST_F(FolderCopyTest, WithoutABootCountTheFilterLosesNothing)
{
    for (const char* name : {"12.log", "11.log", ".hidden", "syslog.txt"})
        WriteFile(std::string("/fs/rwdata/logs/") + name, name);
    // With BOOT_COUNT unset by SetUp, even 11.log and .hidden are copied.
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/out/logs", true), 0);
    EXPECT_EQ(ListDir("/fs/usb0/out/logs"), (Names{".hidden", "11.log", "12.log", "syslog.txt"}));
}

TEST_F(FolderCopyTest, AnUnchangedTreeIsMirroredWithoutOpeningAFile)
{
    lt_test::MakeDirs("/fs/rwdata/logs/sub");
    for (int i = 0; i < 20; ++i)
        WriteFile("/fs/rwdata/logs/sub/f" + std::to_string(i), std::string(100 + i, 'x'));
    WriteFile("/fs/rwdata/logs/top", "top");
    ASSERT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/out/logs", false), 0);

    lt_test::OpenWatch watch({"/fs/rwdata/logs", "/fs/rwdata/logs/sub", "/fs/usb0/out/logs",
                              "/fs/usb0/out/logs/sub"});
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/out/logs", false), 0);
    // A second mirror of an unchanged tree triggers no watched open events in the source or
    // destination folders, so size and time alone decide that nothing needs copying.
    EXPECT_EQ(watch.Events(), Names{});

    // A grown file is extended by its new bytes alone.
    WriteFile("/fs/rwdata/logs/sub/f3", std::string(103, 'x') + "tail");
    // Drains the events caused by rewriting f3 itself, so only the walk's events are compared
    // below.
    watch.Events();
    EXPECT_EQ(DebugToolCopyFolderDiff("/fs/rwdata/logs", "/fs/usb0/out/logs", false), 0);
    std::vector<std::string> events = watch.Events();
    std::sort(events.begin(), events.end());
    // Only f3 is opened, on both sides, and only its copy is modified; the other 20 files stay
    // untouched.
    EXPECT_EQ(events, (Names{"modify /fs/usb0/out/logs/sub/f3", "open /fs/rwdata/logs/sub/f3",
                             "open /fs/usb0/out/logs/sub/f3"}));
    EXPECT_EQ(ReadFile("/fs/usb0/out/logs/sub/f3"), std::string(103, 'x') + "tail");
    EXPECT_EQ(Log(), "");
}

TEST_F(FolderCopyTest, AnExistingDestinationTreeIsReused)
{
    lt_test::MakeDirs("/fs/rwdata/logs/sub");
    WriteFile("/fs/rwdata/logs/sub/new.log", "new");
    lt_test::MakeDirs("/fs/usb0/out/logs/sub");
    WriteFile("/fs/usb0/out/logs/sub/kept.log", "kept");
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        // Both walks run in turn on the same destination, and neither removes kept.log, which the
        // source never held.
        EXPECT_EQ(walk.run("/fs/rwdata/logs", "/fs/usb0/out/logs"), 0);
        EXPECT_EQ(ListDir("/fs/usb0/out/logs/sub"), (Names{"kept.log", "new.log"}));
    }
}

}  // namespace
