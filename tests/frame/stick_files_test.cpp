// Writes, removals and renames on the stick: a link the stick holds, under a
// file's name or in a folder's place, never leads them into the unit.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "support/unit_env.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::MakeDirs;
using lt_test::ReadFile;
using lt_test::WriteFile;
using Names = std::vector<std::string>;

// A unit folder off the stick. Each test checks at its end that this folder's content is
// unchanged.
const char kVictim[] = "/fs/rwdata/victim";

// SetUp puts two files in the unit folder and makes /fs/usb0/out, the stick folder where the links
// are placed.
class StickFilesTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        MakeDirs(kVictim);
        WriteFile(std::string(kVictim) + "/kept.txt", "unit file");
        WriteFile(std::string(kVictim) + "/Vaso_A_B.xml", "unit copy");
        MakeDirs("/fs/usb0/out");
    }
    static std::string Victim(const std::string& name) { return std::string(kVictim) + "/" + name; }
    // Names found in the unit folder; these show whether any call reached into it through a link.
    static Names VictimNames() { return ListDir(kVictim); }
};

TEST_F(StickFilesTest, AWriterNeverFollowsALinkUnderItsFilesName)
{
    // One link leads to an existing unit file and the other to a name not yet in the unit folder,
    // so both the overwrite case and the create case are covered.
    ASSERT_EQ(symlink(Victim("kept.txt").c_str(), "/fs/usb0/out/kept.txt"), 0);
    ASSERT_EQ(symlink(Victim("new.txt").c_str(), "/fs/usb0/out/new.txt"), 0);
    const struct {
        const char* what;
        int flags;
    } opens[] = {
        {"replace", O_WRONLY | O_CREAT | O_TRUNC},
        {"append", O_WRONLY | O_APPEND},
        {"append or create", O_WRONLY | O_APPEND | O_CREAT},
        {"create new", O_WRONLY | O_CREAT | O_EXCL},
    };
    // Every open mode, including plain append without create and exclusive create, must refuse
    // both links.
    for (const auto& open : opens) {
        for (const char* name : {"/fs/usb0/out/kept.txt", "/fs/usb0/out/new.txt"}) {
            SCOPED_TRACE(std::string(open.what) + " " + name);
            const int fd = OpenStickFile(name, open.flags, 0644);
            EXPECT_EQ(fd, -1);
            // Reached only if the open succeeded, so the descriptor is closed rather than left
            // open.
            if (fd >= 0)
                close(fd);
        }
    }
    EXPECT_EQ(ReadFile(Victim("kept.txt")), "unit file");
    EXPECT_EQ(VictimNames(), (Names{"Vaso_A_B.xml", "kept.txt"}));
}

// The folder is opened once; its path then changes to a link into the unit,
// as it could between a check and an act. Every call still lands in the
// folder that was opened.
TEST_F(StickFilesTest, CallsInAFolderHeldOpenStayThereWhenItsPathBecomesALink)
{
    MakeDirs("/fs/usb0/Tolvanmere");
    WriteFile("/fs/usb0/Tolvanmere/Vaso_A_B.xml", "stick copy");
    WriteFile("/fs/usb0/Tolvanmere/kept.txt", "stick file");
    // The folder is opened by its path once; the later calls work through this held folder rather
    // than the path.
    const StickFolder held(AT_FDCWD, "/fs/usb0/Tolvanmere");
    ASSERT_TRUE(held.IsOpen());
    // Moves the real folder away and puts a link to the unit folder at its old path.
    ASSERT_EQ(rename("/fs/usb0/Tolvanmere", "/fs/usb0/moved"), 0);
    ASSERT_EQ(symlink(kVictim, "/fs/usb0/Tolvanmere"), 0);

    // The full path now names the link into the unit, yet the file must appear in the moved
    // folder, because the call works through the held folder.
    const int fd = OpenStickFileIn(held, "new.xml", "/fs/usb0/Tolvanmere/new.xml",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(RemoveStickFile(held, "Vaso_A_B.xml"), 0);
    EXPECT_EQ(RenameStickFile(held, "kept.txt", "renamed.txt"), 0);
    struct stat status;
    EXPECT_EQ(StatStickFile(held, "renamed.txt", &status), 0);

    // All four calls acted on the moved folder: the new file and the renamed file are there, and
    // the removed file is gone.
    EXPECT_EQ(ListDir("/fs/usb0/moved"), (Names{"new.xml", "renamed.txt"}));
    EXPECT_EQ(ReadFile(Victim("Vaso_A_B.xml")), "unit copy");
    EXPECT_EQ(VictimNames(), (Names{"Vaso_A_B.xml", "kept.txt"}));
}

// A folder that is a link is not entered, at the start or on the way down,
// and every call in it fails with the reason.
TEST_F(StickFilesTest, AFolderThatIsALinkIsNotEnteredAndEveryCallInItFails)
{
    // One link sits below an opened folder and is reached through Enter; the other is the starting
    // path itself.
    ASSERT_EQ(symlink(kVictim, "/fs/usb0/out/keldlogs"), 0);
    ASSERT_EQ(symlink(kVictim, "/fs/usb0/link"), 0);
    StickFolder below(AT_FDCWD, "/fs/usb0/out");
    ASSERT_TRUE(below.IsOpen());
    below.Enter("keldlogs");
    StickFolder at_start(AT_FDCWD, "/fs/usb0/link");
    // A third folder fails through plain absence, giving the cause ENOENT to set beside the two
    // link cases.
    StickFolder missing(AT_FDCWD, "/fs/usb0/out");
    missing.Enter("none");
    EXPECT_EQ(missing.cause(), ENOENT);
    for (StickFolder* folder : {&below, &at_start, &missing}) {
        EXPECT_FALSE(folder->IsOpen());
        const int cause = folder->cause();
        EXPECT_NE(cause, 0);
        errno = 0;
        EXPECT_EQ(OpenStickFileIn(*folder, "kept.txt", "kept.txt", O_WRONLY | O_TRUNC, 0), -1);
        // A failing call sets errno to the folder's stored cause, so the reason reaches the
        // caller.
        EXPECT_EQ(errno, cause);
        errno = 0;
        EXPECT_EQ(RemoveStickFile(*folder, "Vaso_A_B.xml"), -1);
        EXPECT_EQ(errno, cause);
        EXPECT_EQ(RenameStickFile(*folder, "kept.txt", "gone.txt"), -1);
        // Listing a folder that did not open returns null.
        EXPECT_EQ(folder->List(), nullptr);
    }
    EXPECT_EQ(ReadFile(Victim("kept.txt")), "unit file");
    EXPECT_EQ(VictimNames(), (Names{"Vaso_A_B.xml", "kept.txt"}));
}

TEST_F(StickFilesTest, MakingAFolderFailsOnAnyNameTheStickHolds)
{
    ASSERT_EQ(symlink(kVictim, "/fs/usb0/to-folder"), 0);
    ASSERT_EQ(symlink("/fs/rwdata/none", "/fs/usb0/dangling"), 0);
    // A link to a folder, a dangling link and an existing folder all make creation fail with
    // EEXIST.
    for (const char* path : {"/fs/usb0/to-folder", "/fs/usb0/dangling", "/fs/usb0/out"}) {
        SCOPED_TRACE(path);
        errno = 0;
        EXPECT_EQ(MakeStickFolder(path), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    // The dangling link's target was not created through the link.
    EXPECT_FALSE(Exists("/fs/rwdata/none"));
    // A fresh name still works, so the failures above come only from names the stick already
    // holds.
    EXPECT_EQ(MakeStickFolder("/fs/usb0/new"), 0);
}

// "<root>/Tolvanmere" counts only as a folder of the root's own file
// system. /fs/usb0 is a stick mounted in /fs: in /fs it is a folder of
// another file system.
TEST_F(StickFilesTest, ARootFolderCountsOnlyAsAFolderOfTheRootsOwnFileSystem)
{
    // Target of the link that stays on the stick; even that link is refused.
    MakeDirs("/fs/usb0/real");
    // Each case lays out the path, opens it, and expects whether it opened along with its cause
    // when that is nonzero. A cause of 0 with open false accepts any nonzero cause.
    const struct {
        const char* what;
        const char* path;
        void (*lay_out)();
        bool open;
        int cause;
    } cases[] = {
        {"a folder", "/fs/usb0/Tolvanmere", [] { MakeDirs("/fs/usb0/Tolvanmere"); }, true, 0},
        {"a link to a folder of the stick", "/fs/usb0/Tolvanmere",
         [] { ASSERT_EQ(symlink("/fs/usb0/real", "/fs/usb0/Tolvanmere"), 0); }, false, 0},
        {"a link to a unit folder", "/fs/usb0/Tolvanmere",
         [] { ASSERT_EQ(symlink(kVictim, "/fs/usb0/Tolvanmere"), 0); }, false, 0},
        {"a file", "/fs/usb0/Tolvanmere", [] { WriteFile("/fs/usb0/Tolvanmere", "x"); }, false,
         ENOTDIR},
        {"nothing", "/fs/usb0/Tolvanmere", [] {}, false, ENOENT},
        {"a folder of another file system", "/fs/usb0", [] {}, false, EXDEV},
        {"no folder named", "Tolvanmere", [] {}, false, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case laid out there, whether a folder, a link or a file.
        lt_test::RemoveTree("/fs/usb0/Tolvanmere");
        c.lay_out();
        // /fs/usb0 itself is refused with EXDEV because it is a separate file system mounted in
        // /fs. A bare name with no folder in it is refused with EINVAL.
        const StickFolder folder = OpenRootFolder(c.path);
        EXPECT_EQ(folder.IsOpen(), c.open);
        if (c.cause != 0) {
            EXPECT_EQ(folder.cause(), c.cause);
        }
        if (!c.open) {
            EXPECT_NE(folder.cause(), 0);
        }
    }
}

}  // namespace
