/*
 * Checks DebugToolCopyFileDiff, which brings a copy up to date by appending the source's bytes
 * beyond the copy's current length, and CopyStream, which copies a stream from its current
 * position to its end. The cases cover resume points, offsets past 4 GiB, extension in place,
 * up-to-date copies that are never opened, and missing inputs that count as success. A full stick
 * logs the failed write and throws errno 28.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "open_watch.h"
#include "transfer/file_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::ReadFile;
using lt_test::WriteFile;

// Adds the sources' folder, /fs/rwdata/logs, to the transfer fixture.
class TailCopyTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        lt_test::MakeDirs("/fs/rwdata/logs");
    }
};

std::string Lines(int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST_F(TailCopyTest, ResumesFromTheLengthOfTheEarlierCopy)
{
    struct Case {
        const char* name;
        const char* copy;  // null: no earlier copy
        std::string source;
        std::string result;
    };
    // 5000 lines come to 48890 bytes, more than the 32768 bytes the full-stick logs report for a
    // single write.
    const std::string log = Lines(0, 5000);
    const std::string grown = log + std::string(100, 'g');
    // In "shrunk" the 6-byte copy is longer than the 3-byte source, so nothing lies past the
    // resume point and the copy stays as it was. An empty source with no earlier copy still
    // produces the file, which the Exists check confirms.
    const Case cases[] = {
        {"whole", nullptr, log, log},
        {"unchanged", log.c_str(), log, log},
        {"grown by 100 bytes", log.c_str(), grown, grown},
        // The copy's length is the resume point: only what lies beyond it
        // is read, whatever the copy holds.
        {"appended after what the copy holds", "0123", "abcdefgh", "0123efgh"},
        {"shrunk", "abcdef", "abc", "abcdef"},
        {"empty source", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the copy first makes the null-copy cases start with no destination file.
        lt_test::RemoveTree("/fs/usb0/out/log");
        if (c.copy != nullptr)
            WriteFile("/fs/usb0/out/log", c.copy);
        WriteFile("/fs/rwdata/logs/log", c.source);
        // 0 is expected in every case, including those where nothing is copied.
        EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/log"), 0);
        EXPECT_EQ(ReadFile("/fs/usb0/out/log"), c.result);
        EXPECT_TRUE(Exists("/fs/usb0/out/log"));
    }
    EXPECT_EQ(Log(), "");
}

// A resume point past 4 GiB is taken whole: a 32-bit offset would resume
// at the start (8 GiB and more, which no stick here holds) or fail.
TEST_F(TailCopyTest, ResumesFromALengthPastFourGibibytes)
{
    using lt_test::kFourGiB;
    // The source's size is kFourGiB + 20. The copy ends at kFourGiB + 8, which makes that the
    // resume point.
    const std::vector<lt_test::Piece> source = {{0, "head"}, {kFourGiB + 10, "tail bytes"}};
    lt_test::WritePieces("/fs/rwdata/logs/log", source);
    lt_test::WritePieces("/fs/usb0/out/log", {{0, "head"}, {kFourGiB + 4, "copy"}});
    EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/log"), 0);
    struct stat copy;
    ASSERT_EQ(stat("/fs/usb0/out/log", &copy), 0);
    // The result has the source's size, because everything from kFourGiB + 8 to kFourGiB + 20 was
    // appended.
    EXPECT_EQ(copy.st_size, kFourGiB + 20);
    // The earlier copy's bytes, then the source's from the resume point on.
    char end[16] = {};
    const int fd = open("/fs/usb0/out/log", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, end, sizeof end, kFourGiB + 4), 16);
    close(fd);
    // Reading from kFourGiB + 4 gives the copy's "copy", then the source's two hole bytes at +8
    // and +9 as zeros, then "tail bytes" from +10 to +19.
    EXPECT_EQ(std::string(end, sizeof end), std::string("copy\0\0tail bytes", 16));
}

TEST_F(TailCopyTest, AGrownFileGetsExactlyItsNewBytesWritten)
{
    WriteFile("/fs/rwdata/logs/log", Lines(0, 100));
    ASSERT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/log"), 0);
    // The source grows by 100 bytes after the first copy.
    WriteFile("/fs/rwdata/logs/log", Lines(0, 100) + std::string(100, 'n'));
    struct stat before;
    ASSERT_EQ(stat("/fs/usb0/out/log", &before), 0);
    ASSERT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/log"), 0);
    struct stat after;
    ASSERT_EQ(stat("/fs/usb0/out/log", &after), 0);
    // Exactly the 100 new bytes were written, and nothing before them was rewritten.
    EXPECT_EQ(after.st_size - before.st_size, 100);
    EXPECT_EQ(after.st_ino, before.st_ino);  // extended in place, not replaced
}

TEST_F(TailCopyTest, AnUpToDateCopyIsNotEvenOpened)
{
    // "same" has equal lengths of 10. "shrunk" has a 2-byte source under a 10-byte copy. In both,
    // nothing lies past the copy's length.
    for (const char* source : {"same", "shrunk"}) {
        SCOPED_TRACE(source);
        WriteFile("/fs/usb0/out/log", "0123456789");
        WriteFile("/fs/rwdata/logs/log", std::string(source) == "same" ? "0123456789" : "01");
        // The watch starts only after both files are written, so those writes raise no events; any
        // open of either file by the copy would be recorded.
        lt_test::OpenWatch watch({"/fs/rwdata/logs/log", "/fs/usb0/out/log"});
        EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/log"), 0);
        EXPECT_EQ(watch.Events(), std::vector<std::string>{});
    }
}

TEST_F(TailCopyTest, NothingToCopyFromIsNoFailure)
{
    // Null paths and a missing source all return 0 without creating the copy.
    EXPECT_EQ(DebugToolCopyFileDiff(nullptr, "/fs/usb0/out/log"), 0);
    EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", nullptr), 0);
    EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/missing", "/fs/usb0/out/log"), 0);
    EXPECT_FALSE(Exists("/fs/usb0/out/log"));
    WriteFile("/fs/rwdata/logs/log", "data");
    // A destination in a folder that does not exist also returns 0 and logs nothing.
    EXPECT_EQ(DebugToolCopyFileDiff("/fs/rwdata/logs/log", "/fs/usb0/out/none/log"), 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(TailCopyTest, AFreshCopyOntoAFullStickEndsTheRunAfterItsLines)
{
    // 2 MiB does not fit on the 1 MiB stick, so a write runs out of space partway through.
    WriteFile("/fs/rwdata/logs/big", std::string(2 * 1048576, 'b'));
    const int descriptors = lt_test::OpenDescriptorCount();
    int thrown = ThrownBy([] { DebugToolCopyFileDiff("/fs/rwdata/logs/big", "/fs/usb0/out/big"); });
    EXPECT_EQ(thrown, 28);
    // The reported line differs from the append case's (523 against 510), which shows the
    // fresh-copy path was taken.
    EXPECT_EQ(Log(),
              "Unable to write 32768 bytes\n"
              "ERROR: File closed before End of File reached\n"
              "ERROR: Failed at line: 523 in DebugToolCopyFileDiff while copying "
              "/fs/rwdata/logs/big to /fs/usb0/out/big"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
    // The copy closed both files even though it ended by throwing.
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // What was written before the space ran out stays on the stick.
    EXPECT_GT(ReadFile("/fs/usb0/out/big").size(), 0u);
}

TEST_F(TailCopyTest, AnAppendOntoAFullStickEndsTheRunAfterItsLines)
{
    // An existing 4-byte copy sends this run down the append path.
    WriteFile("/fs/usb0/out/big", "bbbb");
    WriteFile("/fs/rwdata/logs/big", std::string(2 * 1048576, 'b'));
    int thrown = ThrownBy([] { DebugToolCopyFileDiff("/fs/rwdata/logs/big", "/fs/usb0/out/big"); });
    EXPECT_EQ(thrown, 28);
    EXPECT_EQ(Log(),
              "Unable to write 32768 bytes\n"
              "ERROR: File closed before End of File reached\n"
              "ERROR: Failed at line: 510 in DebugToolCopyFileDiff while copying "
              "/fs/rwdata/logs/big to /fs/usb0/out/big"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
}

class CopyStreamTest : public TailCopyTest {};

TEST_F(CopyStreamTest, CopiesFromWhereTheInputStandsToItsEnd)
{
    WriteFile("/fs/rwdata/logs/in", Lines(0, 10000));
    FILE* in = fopen("/fs/rwdata/logs/in", "rb");
    FILE* out = fopen("/fs/usb0/out/copy", "wb");
    // Seeking 10 bytes in shows that CopyStream starts where the stream stands and does not
    // rewind.
    ASSERT_EQ(fseeko(in, 10, SEEK_SET), 0);
    EXPECT_EQ(CopyStream(in, out), 0);
    fclose(out);
    fclose(in);
    EXPECT_EQ(ReadFile("/fs/usb0/out/copy"), Lines(0, 10000).substr(10));
    EXPECT_EQ(Log(), "");
}

TEST_F(CopyStreamTest, FailuresAreLoggedAsTheyHappen)
{
    struct Case {
        const char* name;
        size_t size;
        const char* in_mode;   // "w": reading fails
        const char* out_mode;  // "r": writing fails
        const char* log;
    };
    // Opening the input with "w" truncates it and allows no reading, so the read fails at once.
    // With the output opened "rb", the first write fails. In the 10-byte case that is the whole
    // input. The 40000-byte case fails at its first 32768-byte block with input still unread,
    // which adds the end-of-file line.
    const Case cases[] = {
        {"read fails", 10, "w", "wb", "ERROR: File closed before End of File reached\n"},
        {"write fails at the end", 10, "rb", "rb", "Unable to write 10 bytes\n"},
        {"write fails before the end", 40000, "rb", "rb",
         "Unable to write 32768 bytes\nERROR: File closed before End of File reached\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("/fs/rwdata/logs/in", std::string(c.size, 'x'));
        WriteFile("/fs/usb0/out/copy", "");
        // Removing the log in each case leaves Log() with only that case's lines.
        lt_test::RemoveTree(lt_test::kLogPath);
        FILE* in = fopen("/fs/rwdata/logs/in", c.in_mode);
        FILE* out = fopen("/fs/usb0/out/copy", c.out_mode);
        EXPECT_EQ(CopyStream(in, out), -1);
        fclose(out);
        fclose(in);
        EXPECT_EQ(Log(), c.log);
    }
}

TEST_F(CopyStreamTest, ANullStreamIsAFailure)
{
    WriteFile("/fs/rwdata/logs/in", "x");
    FILE* in = fopen("/fs/rwdata/logs/in", "rb");
    // A null stream on either side returns -1 and logs nothing.
    EXPECT_EQ(CopyStream(in, nullptr), -1);
    EXPECT_EQ(CopyStream(nullptr, stdout), -1);
    fclose(in);
    EXPECT_EQ(Log(), "");
}

TEST_F(CopyStreamTest, AFullStickEndsTheRunAfterItsLines)
{
    WriteFile("/fs/rwdata/logs/in", std::string(2 * 1048576, 'b'));
    FILE* in = fopen("/fs/rwdata/logs/in", "rb");
    FILE* out = fopen("/fs/usb0/out/copy", "wb");
    // CopyStream throws, so both streams are still open here and are closed only after ThrownBy
    // returns.
    int thrown = ThrownBy([&] { CopyStream(in, out); });
    fclose(out);
    fclose(in);
    EXPECT_EQ(thrown, 28);
    // The same two lines as a write that fails partway through, followed by the I/O error
    // handler's report of errno 28.
    EXPECT_EQ(Log(),
              "Unable to write 32768 bytes\n"
              "ERROR: File closed before End of File reached\n"
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
}

}  // namespace
