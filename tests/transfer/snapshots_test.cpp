/*
 * Checks the snapshot captures: each call appends a banner carrying a fourteen-digit stamp, then
 * the command's output, to that command's log in the output folder. Also covers failing and
 * unstartable commands, a folder that does not exist, and a full stick, which throws errno 28
 * without leaking descriptors.
 */
#include <regex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "transfer/snapshots.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::ReadFile;
using lt_test::WriteFile;

class SnapshotTest : public lt_test::TransferTest {};

std::string WithoutStamps(const std::string& text)
{
    // Any standalone run of fourteen digits becomes "<stamp>", so the expected text does not
    // depend on the clock.
    return std::regex_replace(text, std::regex("\\b[0-9]{14}\\b"), "<stamp>");
}

const char kBanner[] = "########################## <stamp> ########################\n";
const char kShowMemReport[] = "System RAM: 2048M (-S)\nTotal Used: 1024M\n";

TEST_F(SnapshotTest, EachCallAppendsABannerAndOneReport)
{
    CaptureShowMem(lt_test::kOut);
    CaptureShowMem(lt_test::kOut);
    const std::string text = ReadFile("/fs/usb0/out/showMem.log");
    EXPECT_EQ(WithoutStamps(text), std::string(kBanner) + kShowMemReport + kBanner + kShowMemReport);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(text, first, std::regex("#+ [0-9]{14} #+\n")));
    // Pins the stamped banner's full width, newline included, at 67 characters, which the
    // stamp-blind comparison above cannot check.
    EXPECT_EQ(first.length(), 67);
    EXPECT_EQ(Log(), "");
}

TEST_F(SnapshotTest, EachSnapshotRunsItsOwnCommandIntoItsOwnFile)
{
    // The viewer is a script that prints its argument count, so "arbitration 0" shows that it ran
    // and was given no arguments.
    WriteFile("/tmp/audioarbitration_viewer", "#!/bin/sh\necho \"arbitration $#\"\n");
    ASSERT_EQ(chmod("/tmp/audioarbitration_viewer", 0755), 0);
    CapturePidin(lt_test::kOut);
    CaptureAudioArbViewer(lt_test::kOut);
    EXPECT_EQ(WithoutStamps(ReadFile("/fs/usb0/out/pidin.log")),
              std::string(kBanner) +
                  "pid tid name prio STATE Blocked (-f abNpJBh)\n"
                  "  1   1 procnto-smp-instr 0f READY\n"
                  "4099 1 logtrawler 10r RUNNING\n");
    EXPECT_EQ(WithoutStamps(ReadFile("/fs/usb0/out/AudioArbViewer.log")),
              std::string(kBanner) + "arbitration 0\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(SnapshotTest, ACommandThatFailsStillCountsAsRun)
{
    // The script writes a line and then exits with status 3; its output is still kept, and nothing
    // is logged.
    WriteFile("/tmp/audioarbitration_viewer", "#!/bin/sh\necho partial\nexit 3\n");
    ASSERT_EQ(chmod("/tmp/audioarbitration_viewer", 0755), 0);
    CaptureAudioArbViewer(lt_test::kOut);
    EXPECT_EQ(WithoutStamps(ReadFile("/fs/usb0/out/AudioArbViewer.log")),
              std::string(kBanner) + "partial\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(SnapshotTest, ACommandThatCannotStartLeavesTheBannerAndItsLine)
{
    // No viewer script is written in this test, so the command cannot start; the banner is still
    // written, and exactly one failure line is logged.
    lt_test::CaptureStderr([] { CaptureAudioArbViewer(lt_test::kOut); });
    EXPECT_EQ(WithoutStamps(ReadFile("/fs/usb0/out/AudioArbViewer.log")), kBanner);
    EXPECT_EQ(Log(), "Command_Execute failed for audioarbitration_viewer\n");
}

TEST_F(SnapshotTest, AFolderThatCannotTakeTheFileSkipsTheSnapshotSilently)
{
    // This folder is never created, so the capture writes nothing, creates nothing and logs
    // nothing.
    CapturePidin("/fs/usb0/none");
    EXPECT_FALSE(Exists("/fs/usb0/none"));
    EXPECT_EQ(Log(), "");
}

TEST_F(SnapshotTest, AFullStickEndsTheRunAtTheBanner)
{
    // A whole page, so that the stick has no room left in the file either.
    const std::string earlier(4096, 'e');
    WriteFile("/fs/usb0/out/pidin.log", earlier);
    lt_test::FillUp("/fs/usb0");
    const int descriptors = lt_test::OpenDescriptorCount();
    // 28 is the errno of a full device, the same number the log reports.
    EXPECT_EQ(ThrownBy([] { CapturePidin(lt_test::kOut); }), 28);
    // An unchanged descriptor count shows the capture closed its file even though it ended by
    // throwing.
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    // The earlier page is intact, so not even the banner reached the file.
    EXPECT_EQ(ReadFile("/fs/usb0/out/pidin.log"), earlier);
    EXPECT_EQ(Log(),
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
}

}  // namespace
