#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/file_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::ReadFile;
using lt_test::WriteFile;

class FileCopyTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        lt_test::MakeDirs("/fs/rwdata/dumps");
    }
};

// Sets the modification time of `path` to `seconds` since the epoch and
// `nanoseconds`.
void SetModificationTime(const std::string& path, time_t seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t ModificationTime(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mtime;
}

std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return data;
}

int FileMode(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return static_cast<int>(status.st_mode);
}

// A gzip member holding nothing: a valid archive for gzip's test.
const std::string kEmptyGzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                             20);

TEST_F(FileCopyTest, WholeCopyKeepsEveryByteAtTransferBoundaries)
{
    for (size_t size : {0u, 1u, 32767u, 32768u, 32769u, 100000u}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size);
        WriteFile("/fs/rwdata/src", data);
        EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
        EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), data);
    }
    EXPECT_EQ(Log(), "");
}

// Copies of several MiB are handed to the device piece by piece while they
// are written; the stick is too small for them, so they go to the unit's disk.
TEST_F(FileCopyTest, WholeCopyKeepsEveryByteOfCopiesHandedOverInPieces)
{
    for (size_t size : {8u << 20, (8u << 20) + 1, (17u << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size);
        WriteFile("/fs/rwdata/src", data);
        EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/src", "/fs/rwdata/copy"), 0);
        EXPECT_TRUE(ReadFile("/fs/rwdata/copy") == data);
    }
    EXPECT_EQ(Log(), "");
}

// Reads a pipe to its end, comparing what comes with the bytes of a file
// holding `pieces`; false at the first difference (the rest is still read).
bool PipeCarriesPieces(int fd, const std::vector<lt_test::Piece>& pieces, off_t* length)
{
    std::vector<char> got(1 << 20);
    std::vector<char> want(got.size());
    bool same = true;
    *length = 0;
    for (;;) {
        const ssize_t n = read(fd, got.data(), got.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return same && n == 0;
        lt_test::PiecesBytes(pieces, *length, static_cast<size_t>(n), want.data());
        same = same && memcmp(got.data(), want.data(), static_cast<size_t>(n)) == 0;
        *length += n;
    }
}

// A whole copy past 4 GiB, where a 32-bit build needs its 64-bit file calls
// to open and read on: the source is sparse, the destination a pipe whose
// reader compares what arrives, so that no disk has to hold it.
TEST_F(FileCopyTest, WholeCopyCarriesBytesPastFourGibibytes)
{
    const std::vector<lt_test::Piece> source = {{0, "head"}, {lt_test::kFourGiB + 4, "tail"}};
    lt_test::WritePieces("/fs/rwdata/dumps/huge", source);
    ASSERT_EQ(mkfifo("/tmp/pipe", 0600), 0);
    bool same = false;
    off_t length = 0;
    std::thread reader([&] {
        const int fd = open("/tmp/pipe", O_RDONLY | O_CLOEXEC);
        same = fd >= 0 && PipeCarriesPieces(fd, source, &length);
        close(fd);
    });
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/dumps/huge", "/tmp/pipe"), 0);
    // A copy that failed before it opened the pipe leaves the reader waiting
    // for a writer: this one lets it see the end.
    const int release = open("/tmp/pipe", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0)
        close(release);
    reader.join();
    EXPECT_EQ(length, lt_test::kFourGiB + 8);
    EXPECT_TRUE(same);
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, WholeCopyReplacesALongerDestination)
{
    WriteFile("/fs/usb0/out/dst", std::string(5000, 'x'));
    WriteFile("/fs/rwdata/src", "short");
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), "short");
}

TEST_F(FileCopyTest, AMissingSourceLeavesTheDestinationAsItWas)
{
    WriteFile("/fs/usb0/out/dst", "earlier copy");
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/missing", "/fs/usb0/out/dst"), -1);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), "earlier copy");
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/missing", "/fs/usb0/out/new"), -1);
    EXPECT_FALSE(Exists("/fs/usb0/out/new"));
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, WholeCopyCarriesTheSourceModificationTime)
{
    WriteFile("/fs/rwdata/src", "data");
    SetModificationTime("/fs/rwdata/src", 978307200);  // 2001-01-01
    ASSERT_EQ(DebugUtilCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    EXPECT_EQ(ModificationTime("/fs/usb0/out/dst"), 978307200);
}

TEST_F(FileCopyTest, AReadFailureIsLoggedAndEndsTheCopy)
{
    // Reading the first page of the process's own memory fails with EIO.
    EXPECT_EQ(DebugUtilCopyFile("/proc/self/mem", "/fs/usb0/out/mem"), -1);
    EXPECT_EQ(Log(),
              "DebugUtilCopyFile read() failed while copying from /proc/self/mem to "
              "/fs/usb0/out/mem\n"
              "DebugUtilCopyFile read ERROR: Input/output error \n"
              "Partial copy /fs/usb0/out/mem removed\n");
    EXPECT_FALSE(Exists("/fs/usb0/out/mem"));
}

TEST_F(FileCopyTest, NothingButFilesIsOpenedForReading)
{
    ASSERT_EQ(mkfifo("/fs/rwdata/fifo", 0644), 0);
    const std::string fifo_line =
        "File : /fs/rwdata/fifo, Mode : " + std::to_string(FileMode("/fs/rwdata/fifo")) +
        " not copied\n";
    const std::string zero_line =
        "File : /dev/zero, Mode : " + std::to_string(FileMode("/dev/zero")) + " not copied\n";

    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/fifo", "/fs/usb0/out/a"), -1);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/fifo", "/fs/usb0/out/b"), -1);
    EXPECT_EQ(DebugToolCopyFile("/dev/zero", "/fs/usb0/out/c"), -1);
    EXPECT_EQ(Log(), fifo_line + fifo_line + zero_line);
    EXPECT_EQ(fifo_line, "File : /fs/rwdata/fifo, Mode : 4516 not copied\n");
    EXPECT_EQ(lt_test::ListDir(lt_test::kOut), std::vector<std::string>{});
}

// The stick may hold a link under a copy's name, to a unit file or to a
// unit path where nothing is yet: no copy writes through it.
TEST_F(FileCopyTest, NoCopyWritesThroughALinkUnderItsDestinationsName)
{
    WriteFile("/fs/rwdata/source.log", "source");
    lt_test::MakeDirs("/fs/rwdata/victim");
    WriteFile("/fs/rwdata/victim/kept.log", "unit file");
    const struct {
        const char* name;
        int (*copy)(const char* source, const char* destination);
    } copies[] = {
        {"whole", DebugUtilCopyFile}, {"guarded", DebugToolCopyFile}, {"tail", DebugToolCopyFileDiff}};
    for (const auto& copy : copies) {
        for (const char* target : {"/fs/rwdata/victim/kept.log", "/fs/rwdata/victim/new.log"}) {
            SCOPED_TRACE(std::string(copy.name) + " copy onto a link to " + target);
            unlink("/fs/usb0/out/dst.log");
            ASSERT_EQ(symlink(target, "/fs/usb0/out/dst.log"), 0);
            copy.copy("/fs/rwdata/source.log", "/fs/usb0/out/dst.log");
            struct stat status;
            ASSERT_EQ(lstat("/fs/usb0/out/dst.log", &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            EXPECT_EQ(lt_test::ListDir("/fs/rwdata/victim"), std::vector<std::string>{"kept.log"});
            EXPECT_EQ(ReadFile("/fs/rwdata/victim/kept.log"), "unit file");
        }
    }
}

// What is no file under the destination's name is left as it is, with a
// line: a FIFO would block the copy for ever, a device would take its bytes.
TEST_F(FileCopyTest, GuardedCopyLeavesWhatIsNoFileUnderItsDestinationsName)
{
    WriteFile("/fs/rwdata/source.log", "source");
    ASSERT_EQ(mkfifo("/fs/usb0/out/fifo", 0644), 0);
    // With a reader at its other end, a copy that opened the FIFO would go
    // through rather than wait.
    const int reader = open("/fs/usb0/out/fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(symlink("/fs/rwdata/source.log", "/fs/usb0/out/link"), 0);
    lt_test::MakeDirs("/fs/usb0/out/folder");
    std::string lines;
    for (const char* name : {"fifo", "link", "folder"}) {
        const std::string destination = std::string(lt_test::kOut) + "/" + name;
        struct stat status;
        ASSERT_EQ(lstat(destination.c_str(), &status), 0);
        lines += "File : " + destination + ", Mode : " + std::to_string(status.st_mode) + " not replaced\n";
        EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/source.log", destination.c_str()), -1) << name;
    }
    EXPECT_EQ(Log(), lines);
    EXPECT_EQ(lt_test::ListDir("/fs/usb0/out/folder"), std::vector<std::string>{});
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0);  // no writer ever opened it
    close(reader);
}

TEST_F(FileCopyTest, GuardedCopyRefusesAMissingSourceSilently)
{
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/missing", "/fs/usb0/out/dst"), -1);
    EXPECT_FALSE(Exists("/fs/usb0/out/dst"));
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, GuardedCopySkipsOnlyACopyOfTheSameSizeAndTime)
{
    struct Case {
        const char* what;
        time_t source_seconds;
        long source_nanoseconds;
        time_t copy_seconds;
        long copy_nanoseconds;
        const char* copy;
        bool copied;
    };
    const Case cases[] = {
        {"the source's time in full", 1000000000, 250000000, 1000000000, 250000000, "old", false},
        {"a second after, kept in full", 1000000000, 0, 1000000001, 0, "old", true},
        {"a second before, kept in full", 1000000000, 0, 999999999, 0, "old", true},
        {"a fraction off, kept in full", 1000000000, 250000000, 1000000000, 500000000, "old", true},
        {"a FAT step, the source a second later", 1000000001, 500000000, 1000000000, 0, "old", false},
        {"a FAT step, the source a second earlier", 999999999, 0, 1000000000, 0, "old", false},
        {"a FAT step, the source two seconds later", 1000000002, 0, 1000000000, 0, "old", true},
        {"the source's time, but shorter", 1000000000, 250000000, 1000000000, 250000000, "ol", true},
        {"a FAT step, but shorter", 1000000001, 0, 1000000000, 0, "ol", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("/fs/rwdata/src", "new");
        WriteFile("/fs/usb0/out/dst", c.copy);
        SetModificationTime("/fs/rwdata/src", c.source_seconds, c.source_nanoseconds);
        SetModificationTime("/fs/usb0/out/dst", c.copy_seconds, c.copy_nanoseconds);
        EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), c.copied ? 0 : -1);
        EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), c.copied ? "new" : c.copy);
    }
    // A skip is no failure: no policy lines.
    EXPECT_EQ(Log(), "");
}

// The source grows within the second its copy was made in and then rests:
// the copy carries the earlier time, yet it is not up to date.
TEST_F(FileCopyTest, ASourceThatGrewWithinTheSecondOfItsCopyIsCopiedAgain)
{
    WriteFile("/fs/rwdata/src", "first");
    SetModificationTime("/fs/rwdata/src", 1000000000, 100000000);
    ASSERT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    WriteFile("/fs/rwdata/src", "first and more");
    SetModificationTime("/fs/rwdata/src", 1000000000, 700000000);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), "first and more");
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), -1);
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, GuardedCopyRecognisesItsOwnCopyAsUpToDate)
{
    WriteFile("/fs/rwdata/src", "first");
    SetModificationTime("/fs/rwdata/src", 1000000000);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), -1);

    WriteFile("/fs/rwdata/src", "second");
    SetModificationTime("/fs/rwdata/src", 1000000100);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/src", "/fs/usb0/out/dst"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dst"), "second");
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, CoreDumpIsTestedIntoItsDumpsFolderBeforeTheCopy)
{
    WriteFile("/fs/rwdata/dumps/x.core.gz", kEmptyGzip);
    lt_test::MakeDirs("/fs/usb0/out/dumps");
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/dumps/x.core.gz", "/fs/usb0/out/dumps/x.core.gz"), 0);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dumps/x.core.gz"), kEmptyGzip);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dumps/gzipoutput.txt"), "/fs/rwdata/dumps/x.core.gz:\t OK\n");
    EXPECT_EQ(Log(),
              "The gzip command executed gzip -tv /fs/rwdata/dumps/x.core.gz >> "
              "/fs/usb0/out/dumps/gzipoutput.txt 2>&1 \n");
}

TEST_F(FileCopyTest, CoreDumpVerdictsAccumulateAndBrokenArchivesAreReported)
{
    WriteFile("/fs/rwdata/dumps/a.core.gz", kEmptyGzip);
    WriteFile("/fs/rwdata/dumps/b.core.gz", "not a gzip file");
    lt_test::MakeDirs("/fs/usb0/out/dumps");
    DebugToolCopyFile("/fs/rwdata/dumps/a.core.gz", "/fs/usb0/out/dumps/a.core.gz");
    DebugToolCopyFile("/fs/rwdata/dumps/b.core.gz", "/fs/usb0/out/dumps/b.core.gz");
    EXPECT_EQ(ReadFile("/fs/usb0/out/dumps/gzipoutput.txt"),
              "/fs/rwdata/dumps/a.core.gz:\t OK\n"
              "\ngzip: /fs/rwdata/dumps/b.core.gz: not in gzip format\n");
}

TEST_F(FileCopyTest, AHostileCoreDumpNameRunsNothingButGzip)
{
    // Through a shell each of these would print into the verdict file.
    const std::string name = "a;id;$(id)`id`${PATH} '\"\nx.core.gz";
    const std::string source = "/fs/rwdata/dumps/" + name;
    const std::string destination = "/fs/usb0/out/dumps/" + name;
    WriteFile(source, kEmptyGzip);
    lt_test::MakeDirs("/fs/usb0/out/dumps");
    EXPECT_EQ(DebugToolCopyFile(source.c_str(), destination.c_str()), 0);
    EXPECT_EQ(ReadFile(destination), kEmptyGzip);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dumps/gzipoutput.txt"), source + ":\t OK\n");
}

TEST_F(FileCopyTest, ARelativeCoreDumpNameIsNoGzipOption)
{
    WriteFile("/fs/rwdata/dumps/-d.core.gz", kEmptyGzip);
    lt_test::MakeDirs("/fs/usb0/out/dumps");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir("/fs/rwdata/dumps"), 0);
    int result = DebugToolCopyFile("-d.core.gz", "/fs/usb0/out/dumps/-d.core.gz");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(result, 0);
    // Taken as options, "-d" would have decompressed the source in place.
    EXPECT_EQ(ReadFile("/fs/rwdata/dumps/-d.core.gz"), kEmptyGzip);
    EXPECT_EQ(ReadFile("/fs/usb0/out/dumps/gzipoutput.txt"), "./-d.core.gz:\t OK\n");
}

// "The gzip command executed" says that gzip ran: not when its verdict file
// cannot be named whole or opened. The dump is copied all the same.
TEST_F(FileCopyTest, NoGzipLineWhenTheVerdictFileCannotBeWritten)
{
    // 241 characters of folder: "/gzipoutput.txt" takes the name past 255.
    const std::string long_dumps = "/fs/usb0/out/" + std::string(223, 'a') + "dumps";
    ASSERT_EQ(long_dumps.size(), 241u);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/fs/usb0/out/dumps", "/fs/usb0/out/dumps/gzipoutput.txt"},  // a folder: no open
        {long_dumps, long_dumps},                                     // no whole name
    };
    WriteFile("/fs/rwdata/dumps/x.core.gz", kEmptyGzip);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        lt_test::MakeDirs(c.second);
        const std::string destination = c.second + "/x.core.gz";
        EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/dumps/x.core.gz", destination.c_str()), 0);
        EXPECT_EQ(ReadFile(destination), kEmptyGzip);
        EXPECT_EQ(Log(), "");
    }
}

TEST_F(FileCopyTest, NoGzipTestWithoutADumpsFolderOrACompressedDump)
{
    WriteFile("/fs/rwdata/dumps/x.core.gz", kEmptyGzip);
    WriteFile("/fs/rwdata/dumps/plain.core", "core");
    lt_test::MakeDirs("/fs/usb0/out/dumps");
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/dumps/x.core.gz", "/fs/usb0/out/x.core.gz"), 0);
    EXPECT_EQ(DebugToolCopyFile("/fs/rwdata/dumps/plain.core", "/fs/usb0/out/dumps/plain.core"), 0);
    EXPECT_FALSE(Exists("/fs/usb0/out/gzipoutput.txt"));
    EXPECT_FALSE(Exists("/fs/usb0/out/dumps/gzipoutput.txt"));
    EXPECT_EQ(Log(), "");
}

TEST_F(FileCopyTest, GuardedCopyOntoAFullStickEndsTheRunAfterItsLines)
{
    WriteFile("/fs/rwdata/big", Pattern(2 * 1048576));
    SetModificationTime("/fs/rwdata/big", 1000000000);
    const int descriptors = lt_test::OpenDescriptorCount();
    int thrown = ThrownBy([] { DebugToolCopyFile("/fs/rwdata/big", "/fs/usb0/out/big"); });
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(Log(),
              "DebugUtilCopyFile Write()ERROR: No space left on device \n"
              "DebugUtilCopyFile Write() failed while copying from /fs/rwdata/big to "
              "/fs/usb0/out/big. Copying stoped\n"
              "Partial copy /fs/usb0/out/big removed\n"
              "Failed to copy the files /fs/rwdata/big to /fs/usb0/out/big \n"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The part that was written went before the run ended, and its room with it.
    EXPECT_FALSE(Exists("/fs/usb0/out/big"));
    WriteFile("/fs/usb0/out/record", std::string(512 * 1024, 'r'));
}

TEST_F(FileCopyTest, WholeCopyOntoAFullStickEndsTheRunAfterItsLines)
{
    WriteFile("/fs/rwdata/big", Pattern(2 * 1048576));
    int thrown = ThrownBy([] { DebugUtilCopyFile("/fs/rwdata/big", "/fs/usb0/out/big"); });
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(Log(),
              "DebugUtilCopyFile Write()ERROR: No space left on device \n"
              "DebugUtilCopyFile Write() failed while copying from /fs/rwdata/big to "
              "/fs/usb0/out/big. Copying stoped\n"
              "Partial copy /fs/usb0/out/big removed\n"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
    EXPECT_FALSE(Exists("/fs/usb0/out/big"));
}

// A file larger than the stick's file system can hold: the write past the
// limit fails with EFBIG (here the process's file size limit stands for
// FAT32's 4 GiB), the part written goes, and the run goes on.
TEST_F(FileCopyTest, AFileTooLargeForTheStickIsNamedWithItsSizeAndLeavesNoPart)
{
    WriteFile("/fs/rwdata/big", Pattern(300000));
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const struct rlimit limit = {100000, before.rlim_max};
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int result = DebugToolCopyFile("/fs/rwdata/big", "/fs/usb0/out/big");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Log(),
              "DebugUtilCopyFile Write()ERROR: File too large \n"
              "DebugUtilCopyFile Write() failed while copying from /fs/rwdata/big to "
              "/fs/usb0/out/big. Copying stoped\n"
              "File : /fs/rwdata/big, Size : 300000 too large for the stick, not copied\n"
              "Partial copy /fs/usb0/out/big removed\n"
              "Failed to copy the files /fs/rwdata/big to /fs/usb0/out/big \n"
              "DebugToolHandleIOError +\n"
              "Error No = 27, Text = File too large\n"
              "DebugToolHandleIOError -\n");
    EXPECT_FALSE(Exists("/fs/usb0/out/big"));
}

TEST_F(FileCopyTest, AWriteFailureOtherThanAFullStickIsTheCallersToHandle)
{
    // The kernel takes only a number from this file and refuses anything else.
    WriteFile("/fs/rwdata/text", "not a number");
    EXPECT_EQ(DebugUtilCopyFile("/fs/rwdata/text", "/proc/self/clear_refs"), -1);
    EXPECT_EQ(Log(),
              "DebugUtilCopyFile Write()ERROR: Invalid argument \n"
              "DebugUtilCopyFile Write() failed while copying from /fs/rwdata/text to "
              "/proc/self/clear_refs. Copying stoped\n");
}

}  // namespace
