/*
 * Covers UtilLog and SetLogFileName. Before a file is named, each message goes to standard output
 * and the call returns -1. Once a file is named, each message is appended to it and the call
 * returns the length written. The tests also fix how long the name and a message may be, that the
 * caller's errno survives, how a full stick is reported, and that lines from several writing
 * threads stay whole.
 */
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/util_log.h"
#include "support/unit_env.h"

namespace {

using lt_test::CaptureStderr;
using lt_test::CaptureStdout;
using lt_test::ReadFile;

class UtilLogTest : public lt_test::UnitTest {};

TEST_F(UtilLogTest, GoesToStandardOutputUntilTheFileIsNamed)
{
    int result = 0;
    std::string out = CaptureStdout([&] { result = UtilLog("before %s %d\n", "naming", 7); });
    EXPECT_EQ(out, "before naming 7\n");
    EXPECT_EQ(result, -1);

    SetLogFileName("/fs/usb0", "tool.log");
    EXPECT_STREQ(logFileName, "/fs/usb0/tool.log");
    out = CaptureStdout([&] { result = UtilLog("after %s\n", "naming"); });
    EXPECT_EQ(out, "");
    // 13 is the length of "after naming\n": five letters, a space, six letters and the newline.
    EXPECT_EQ(result, 13);
    EXPECT_EQ(ReadFile("/fs/usb0/tool.log"), "after naming\n");
    // log_fd is back at -1 after the message, so the file is not held open between calls.
    EXPECT_EQ(log_fd, -1);
}

TEST_F(UtilLogTest, NullNamesKeepThePreviousFile)
{
    SetLogFileName("/fs/usb0", "first.log");
    // A null folder or a null file name leaves the name set before untouched.
    SetLogFileName(nullptr, "second.log");
    SetLogFileName("/fs/usb0", nullptr);
    EXPECT_STREQ(logFileName, "/fs/usb0/first.log");
}

TEST_F(UtilLogTest, NameIsCutAt255Characters)
{
    std::string folder = "/fs/usb0/" + std::string(300, 'f');
    SetLogFileName(folder.c_str(), "x.log");
    // The joined path is longer than 255 characters, and logFileName keeps only its first 255.
    EXPECT_EQ(std::string(logFileName), folder.substr(0, 255));
}

TEST_F(UtilLogTest, MessagesAreCutAt1023CharactersAndNotTerminated)
{
    SetLogFileName("/fs/usb0", "tool.log");
    std::string long_text(1500, 'x');
    // 1500 characters come back as 1023 written. No newline is added, so the following messages
    // continue on the same line of the file.
    EXPECT_EQ(UtilLog("%s", long_text.c_str()), 1023);
    UtilLog("one ");
    UtilLog("two ");
    UtilLog("three\n");
    EXPECT_EQ(ReadFile("/fs/usb0/tool.log"), std::string(1023, 'x') + "one two three\n");
}

TEST_F(UtilLogTest, KeepsTheCallersErrno)
{
    UtilLog("unnamed: the open fails\n");
    // errno is set after the first call, so each check sees only what the following UtilLog call
    // did to it, once on standard output and once into the file.
    errno = ENOSPC;
    CaptureStdout([] { UtilLog("no file\n"); });
    EXPECT_EQ(errno, ENOSPC);
    SetLogFileName("/fs/usb0", "tool.log");
    errno = EIO;
    UtilLog("to the file\n");
    EXPECT_EQ(errno, EIO);
}

TEST_F(UtilLogTest, AFailedWriteOnAFullStickIsReportedOnceAndLeaksNothing)
{
    SetLogFileName("/fs/usb0", "tool.log");
    std::string filler = lt_test::FillUp("/fs/usb0");
    // Descriptors are counted after the filler is in place, so a descriptor left open by the
    // failed write would show up as one more.
    const int descriptors = lt_test::OpenDescriptorCount();
    int result = 0;
    errno = 0;
    std::string err = CaptureStderr([&] { result = UtilLog("this line does not fit\n"); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The outer call and the one nested "Writing log message failed:" each
    // print their error; the nesting stops there.
    EXPECT_EQ(err,
              "Util Log write failed: No space left on device\n"
              "Util Log write failed: No space left on device\n");
    // Nothing of the line that did not fit is left in the log file.
    EXPECT_EQ(ReadFile("/fs/usb0/tool.log"), "");
    remove(filler.c_str());
}

TEST_F(UtilLogTest, MessagesFromSeveralThreadsLandWhole)
{
    SetLogFileName("/fs/usb0", "tool.log");
    // Four threads of 200 messages give 800 lines. Each line must have the length of one formatted
    // message, so two messages mixed within a line would fail the check.
    constexpr int kThreads = 4, kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                UtilLog("thread %d message %03d %s\n", t, i, "................................");
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::vector<std::string> lines = lt_test::Lines(ReadFile("/fs/usb0/tool.log"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages));
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), std::string("thread 0 message 000 ................................\n").size());
}

}  // namespace
