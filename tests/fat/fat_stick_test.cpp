// The transfer engine on a FAT32 stick, run whole inside the unit sandbox
// with --stick-fat. The stick is fusefat's, a stand-in for the unit's FAT
// driver: where the two answer differently, the tests say which answers
// what, and show what the utility does with the stand-in's answer.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"
#include "transfer/transfer_env.h"
#include "transfer/watched_calls.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

class FatStickTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        if (const char* why = getenv("LT_STICK_FAT_UNAVAILABLE"))
            GTEST_SKIP() << "no FAT stick here: " << why;
        TransferTest::SetUp();
    }

    // Fills the stick but for about `room` bytes; the filler's path.
    static std::string LeaveRoom(off_t room)
    {
        const std::string filler = lt_test::FillUp("/fs/usb0");
        struct stat status;
        EXPECT_EQ(stat(filler.c_str(), &status), 0);
        EXPECT_EQ(truncate(filler.c_str(), status.st_size > room ? status.st_size - room : 0), 0);
        return filler;
    }
};

std::string Content(int n, size_t size)
{
    return std::string(size, static_cast<char>('a' + n % 26));
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Answer {
    const char* what;
    int (*call)();
    int stand_in;  // the errno fusefat gives
    int unit;      // the errno the unit's FAT driver gives (Linux vfat: the same rules)
};

int CreateNamed(const char* name)
{
    const int fd = open((std::string("/fs/usb0/out/") + name).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        close(fd);
    return fd < 0 ? errno : 0;
}

// What the stand-in answers where the unit's FAT answers otherwise. The
// utility treats only ENOSPC as a full stick: on this stand-in a full stick
// is EPERM, which the I/O error policy hands back to the caller, and the run
// goes on where on the unit it would end. fusefat also cannot write to a
// file again once it was closed with data in it (an append, as the utility
// log makes for each line, and a rewrite fail with EPERM), and it ignores
// O_TRUNC; the unit's FAT does both.
TEST_F(FatStickTest, TheStandInAnswersSoWhereTheUnitsFatAnswersOtherwise)
{
    const Answer names[] = {
        {"a name with ':'", [] { return CreateNamed("a:b"); }, EPERM, EINVAL},
        {"a name with '*'", [] { return CreateNamed("a*b"); }, EPERM, EINVAL},
        {"a name with '?'", [] { return CreateNamed("a?b"); }, EPERM, EINVAL},
        {"a name with '\"'", [] { return CreateNamed("a\"b"); }, EPERM, EINVAL},
        {"a name with '<'", [] { return CreateNamed("a<b"); }, EPERM, EINVAL},
        {"a name with '>'", [] { return CreateNamed("a>b"); }, EPERM, EINVAL},
        {"a name with '|'", [] { return CreateNamed("a|b"); }, EPERM, EINVAL},
        {"a name with a control character", [] { return CreateNamed("a\x01" "b"); }, EPERM, EINVAL},
        {"an allowed name", [] { return CreateNamed("a b.txt"); }, 0, 0},
    };
    for (const Answer& a : names)
        EXPECT_EQ(a.call(), a.stand_in) << a.what << "; the unit's FAT: " << a.unit;

    const std::string filler = lt_test::FillUp("/fs/usb0");
    const Answer full[] = {
        {"a write on a full stick",
         [] {
             const int fd = open("/fs/usb0/out/more", O_WRONLY | O_CREAT, 0644);
             const char block[4096] = {};
             const int error = write(fd, block, sizeof block) < 0 ? errno : 0;
             close(fd);
             return error;
         },
         EPERM, ENOSPC},
        {"a folder on a full stick", [] { return mkdir("/fs/usb0/out/folder", 0755) != 0 ? errno : 0; },
         EPERM, ENOSPC},
    };
    for (const Answer& a : full)
        EXPECT_EQ(a.call(), a.stand_in) << a.what << "; the unit's FAT: " << a.unit;
    unlink(filler.c_str());

    WriteFile("/fs/usb0/out/written", "once");
    const Answer again[] = {
        {"an append to a closed file",
         [] {
             const int fd = open("/fs/usb0/out/written", O_WRONLY | O_APPEND);
             const int error = write(fd, "more", 4) < 0 ? errno : 0;
             close(fd);
             return error;
         },
         EPERM, 0},
    };
    for (const Answer& a : again)
        EXPECT_EQ(a.call(), a.stand_in) << a.what << "; the unit's FAT: " << a.unit;

    // Both keep modification times in two-second steps, cut down, and hold
    // files of less than 4 GiB (32 bits).
    WriteFile("/fs/usb0/out/timed", "t");
    SetTime("/fs/usb0/out/timed", 1000000001, 500000000);
    struct stat status;
    ASSERT_EQ(stat("/fs/usb0/out/timed", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 0);
    EXPECT_EQ(pathconf("/fs/usb0/out", _PC_FILESIZEBITS), 32);
}

// A copy on FAT carries its source's time in a two-second step: the next
// guarded copy finds it up to date, and one of a grown source does not.
TEST_F(FatStickTest, AGuardedCopyIsUpToDateWithinItsTwoSecondStepUntilItsSourceGrows)
{
    lt_test::MakeDirs("/fs/rwdata");
    WriteFile("/fs/rwdata/log", "first\n");
    SetTime("/fs/rwdata/log", 1000000001, 700000000);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/log", "/fs/usb0/out/log"), 0);
    struct stat copy;
    ASSERT_EQ(stat("/fs/usb0/out/log", &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/log", "/fs/usb0/out/log"), -1);

    WriteFile("/fs/rwdata/log", "first\nsecond\n");
    SetTime("/fs/rwdata/log", 1000000001, 900000000);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/log", "/fs/usb0/out/log"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/log"), "first\nsecond\n");
    EXPECT_EQ(Log(), "");
}

// A folder copied again onto FAT, nothing changed on the unit: every copy is
// up to date by its size and two-second time, and nothing is written.
TEST_F(FatStickTest, AFolderCopiedAgainCopiesNothingThatDidNotChange)
{
    lt_test::MakeDirs("/fs/rwdata/tree/sub");
    for (const char* name : {"a.log", "b.log", "sub/c.log"})
        WriteFile(std::string("/fs/rwdata/tree/") + name, name);
    SetTime("/fs/rwdata/tree/b.log", 1000000001, 300000000);
    ASSERT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    lt_test::FlushCount again;
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    EXPECT_EQ(again.syncfses(), 0);
    EXPECT_EQ(again.fsyncs(), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/tree/sub/c.log"), "sub/c.log");
    EXPECT_EQ(lt_test::Count(Log(), "Failed"), 0u) << Log();
}

// One file of a copied folder has a name FAT refuses: its copy fails with
// one failed-copy line and the policy's lines, the rest is copied.
TEST_F(FatStickTest, ANameFatRefusesFailsAloneInAFolderCopy)
{
    lt_test::MakeDirs("/fs/rwdata/tree");
    for (const char* name : {"a.log", "b:c.log", "d.log"})
        WriteFile(std::string("/fs/rwdata/tree/") + name, name);
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    EXPECT_EQ(ListDir("/fs/usb0/out/tree"), (std::vector<std::string>{"a.log", "d.log"}));
    EXPECT_EQ(ReadFile("/fs/usb0/out/tree/d.log"), "d.log");
    const std::string log = LogWithoutStamps();
    // The unit's FAT answers EINVAL (22), for which the policy returns at once.
    EXPECT_NE(log.find("/fs/rwdata/tree/b:c.log <stamp> +\n"
                       "Failed to copy the files /fs/rwdata/tree/b:c.log to /fs/usb0/out/tree/b:c.log \n"
                       "DebugToolHandleIOError +\n"
                       "Error No = 1, Text = Operation not permitted\n"
                       "DebugToolHandleIOError -\n"
                       "/fs/rwdata/tree/b:c.log <stamp> -\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(lt_test::Count(log, "Failed to copy"), 1u) << log;
}

// The stick fills during a tree copy: every file on it is whole, none is a
// part. The stand-in says EPERM, so the walk goes on and every later file
// fails alike; on the unit (ENOSPC) the first failure ends the run.
TEST_F(FatStickTest, AFullStickDuringATreeCopyLeavesOnlyWholeFiles)
{
    lt_test::MakeDirs("/fs/rwdata/tree");
    for (int n = 0; n < 8; ++n)
        WriteFile("/fs/rwdata/tree/" + std::to_string(n), Content(n, 100 * 1024));
    const std::string filler = LeaveRoom(350 * 1024);
    EXPECT_EQ(DebugUtilCopyFolder("/fs/rwdata/tree", "/fs/usb0/out/tree"), 0);
    const std::vector<std::string> copied = ListDir("/fs/usb0/out/tree");
    EXPECT_GE(copied.size(), 2u);
    EXPECT_LT(copied.size(), 8u);
    for (const std::string& name : copied)
        EXPECT_EQ(ReadFile("/fs/usb0/out/tree/" + name), Content(std::stoi(name), 100 * 1024)) << name;
    const std::string log = Log();
    EXPECT_NE(log.find("Error No = 1, Text = Operation not permitted\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Partial copy /fs/usb0/out/tree/"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error No = 28"), std::string::npos) << log;
    unlink(filler.c_str());
}

// The stick fills while the utility log is written to it: the log's write
// fails on its own, a file finished before stays whole, and the next copy
// fails without leaving a part.
TEST_F(FatStickTest, AFullStickDuringALogWriteKeepsWhatWasFinished)
{
    SetLogFileName("/fs/usb0/out", "util.log");
    lt_test::MakeDirs("/fs/rwdata");
    WriteFile("/fs/rwdata/before", Content(1, 64 * 1024));
    WriteFile("/fs/rwdata/after", Content(2, 64 * 1024));
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/before", "/fs/usb0/out/before"), 0);
    const std::string filler = lt_test::FillUp("/fs/usb0");
    const std::string errors = lt_test::CaptureStderr([] {
        EXPECT_EQ(UtilLog("%s\n", std::string(8192, 'l').c_str()), -1);
    });
    EXPECT_NE(errors.find("Util Log write failed: Operation not permitted"), std::string::npos)
        << errors;
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/after", "/fs/usb0/out/after"), -1);
    EXPECT_FALSE(Exists("/fs/usb0/out/after"));
    EXPECT_EQ(ReadFile("/fs/usb0/out/before"), Content(1, 64 * 1024));
    unlink(filler.c_str());
}

// FAT32 cannot hold a file of 4 GiB: the copy is refused before anything is
// written, with one line naming the file and its size, and the run goes on.
TEST_F(FatStickTest, AFileOfFourGiBIsRefusedAtOnceAndTheRunGoesOn)
{
    lt_test::MakeDirs("/fs/rwdata");
    const int fd = open("/fs/rwdata/big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4ll << 30), 0);  // sparse: no room taken
    close(fd);
    WriteFile("/fs/rwdata/small", "small");
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/big", "/fs/usb0/out/big"), -1);
    EXPECT_FALSE(Exists("/fs/usb0/out/big"));
    EXPECT_EQ(Log(),
              "File : /fs/rwdata/big, Size : 4294967296 too large for the stick, not copied\n"
              "Failed to copy the files /fs/rwdata/big to /fs/usb0/out/big \n"
              "DebugToolHandleIOError +\n"
              "Error No = 27, Text = File too large\n"
              "DebugToolHandleIOError -\n");
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/small", "/fs/usb0/out/small"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/small"), "small");
}

}  // namespace
