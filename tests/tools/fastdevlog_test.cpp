/*
 * Checks the fastdevlog tool end to end: one run in the unit sandbox over the laid-out unit, with
 * the fixture's simulator playing the unit's services. Each test looks at the exit status, at the
 * log with its time stamps and folder name normalized so that it can be compared literally, and at
 * the files in the output folder on the first stick. StepLines picks the tool's frame lines to
 * compare with kSteps, while Between pins short stretches of the log around the sloginfo step and
 * the configured copy. The cases are a run with a root, one without, a rotation during the
 * configured copy, a full stick and a root that does not exist.
 */
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "platform/message_center.h"
#include "support/record_check.h"

namespace {

using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunResult;

// The expected sloginfo.log; the stub's line carries the arguments it was called with, so the text
// shows which options the tool passed.
const char kSloginfoReport[] =
    "Time             Sev Major Minor Args\n"
    "Dec 13 10:00:00.000    5    10     0 sloginfo stub: %s\n"
    "Dec 13 10:00:01.000    2    19     4 io-usb: device attached\n";

// Only the first "%s" is replaced: "-t" gives "sloginfo stub: -t".
std::string SloginfoReport(const std::string& args)
{
    std::string report = kSloginfoReport;
    return report.replace(report.find("%s"), 2, args);
}

class FastDevLogTest : public lt_test::DevLogUnitTest {
protected:
    // Empty unless there is exactly one output folder, which is why tests assert it before
    // reading.
    std::string Folder() const { return DevLogUnitTest::Folder("fastdevlog"); }
    std::string NormalizedLog() const
    {
        return Normalized(ReadFile(Folder() + "/logtrawler.fastdev.log"), "fastdevlog");
    }
};

// The pidin and showmem steps write only opening lines, so both pidin lines end in "+".
const char kSteps[] =
    "Capturing screen <stamp> +\n"
    "Capturing screen <stamp> -\n"
    "Copying DPS <stamp> +\n"
    "Copying DPS <stamp> -\n"
    "Copying sloginfo <stamp> +\n"
    "Copying sloginfo <stamp> -\n"
    "Copying df <stamp> +\n"
    "Copying df <stamp> -\n"
    "Copying mmc_get_act <stamp> +\n"
    "Copying mmc_get_act <stamp> -\n"
    "Copying pidin and audio arbitration viewer <stamp> +\n"
    "Copying pidin, audio arbitration viewer and showmem <stamp> +\n"
    "Copying Interrogator log <stamp> +\n"
    "Copying Interrogator log <stamp> -\n"
    "FastDevLog() -\n";

TEST_F(FastDevLogTest, WithARootEveryStepRunsInOrderIntoItsFiles)
{
    lt_test::MakeDirs(unit_.Path("/fs/usb0/Tolvanmere"));
    // A notice from before the run is flushed and does not count.
    ASSERT_EQ(McSendOnce("fastdevlogQ", "QX_NPPService", 19, nullptr, 0), 0);

    // The notice sent above must not count: the rotation check further down still reads 0.
    RunResult r = Run({"fastdevlog", "/fs/usb0"});

    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    ASSERT_NE(Folder(), "") << ::testing::PrintToString(ListDir(unit_.Path("/fs/usb0")));
    const std::string log = NormalizedLog();
    // rfind(…, 0) == 0 tests for a prefix; with a root, the mount path line comes first and
    // FastDevLog's line starts with a space.
    EXPECT_EQ(log.rfind("USB Mount Path - /fs/usb0 \n FastDevLog() +\nCapturing screen <stamp> +\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(StepLines(log, "FastDevLog"), " FastDevLog() +\n" + std::string(kSteps)) << log;
    // With the same prefix for both ends, the second search starts past the opening line and finds
    // the step's closing line.
    EXPECT_EQ(Between(log, "Copying sloginfo", "Copying sloginfo"),
              "Copying sloginfo <stamp> +\nCopying sloginfo <stamp> -\n");
    // The tool subscribes to rotation notices only between the last step before the configured
    // copy and that copy.
    EXPECT_EQ(Between(log, "Copying mmc_get_act <stamp> -", "CopyfromConfig("),
              "Copying mmc_get_act <stamp> -\n"
              "PasDbg/RotateLog notification Subscribed. \n"
              "CopyfromConfig(fastdevlog, /fs/usb0/<folder>) +\n");
    // Check -> 0: no rotation happened during the copy, so no repair follows.
    EXPECT_EQ(Between(log, "CopyfromConfig -", "Copying pidin"),
              "CopyfromConfig -\n"
              "PasDbg/RotateLog notification UnSubscribed. \n"
              " PasDebugLog Rotate Notification Check -> 0  \n"
              "Copying pidin and audio arbitration viewer <stamp> +\n");

    const std::string folder = Folder();
    EXPECT_EQ(ListDir(folder),
              lt_test::WithRecord({"AudioArbViewer.log", "DPS", "Interrogator_Log.xml", "df.log",
                                   "logtrawler.fastdev.log", "mmc_get_act.log", "pidin.log",
                                   "screenshot.bmp", "showMem.log", "sloginfo.log", "vehicle.cfg"}));
    EXPECT_EQ(ReadFile(folder + "/Interrogator_Log.xml"),
              ReadFile(unit_.Path("/fs/rwdata/interrogator/InterrogatorLog.xml")));
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0/Tolvanmere")),
              std::vector<std::string>{"Vaso_ABCD1234.xml"});
    // With a root and /tmp/slog.log present, sloginfo gets "-t /tmp/slog.log".
    EXPECT_EQ(ReadFile(folder + "/sloginfo.log"), SloginfoReport("-t /tmp/slog.log"));
    EXPECT_EQ(ReadFile(folder + "/mmc_get_act.log"),
              "eMMC life time estimation A: 0x01\neMMC life time estimation B: 0x01\n");
    EXPECT_EQ(ReadFile(folder + "/df.log").rfind("Filesystem", 0), 0u);
    EXPECT_NE(ReadFile(folder + "/pidin.log").find("pid tid name prio STATE Blocked (-f abNpJBh)"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/AudioArbViewer.log").find("Audio arbitration: source=Tuner"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/showMem.log").find("System RAM: 2048M (-S)"), std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/screenshot.bmp").size(), 1536054u);
    EXPECT_FALSE(ReadFile(folder + "/DPS").empty());
    EXPECT_EQ(ReadFile(folder + "/vehicle.cfg"), ReadFile(unit_.Path("/fs/rwdata/params/vehicle.cfg")));
}

TEST_F(FastDevLogTest, WithoutARootTheFirstStickIsChosenAndTheLiveLogSaved)
{
    // Without /tmp/slog.log, the tool takes its other branch: it logs "Entered else" and calls
    // sloginfo with "-t" alone.
    ASSERT_EQ(unlink(unit_.Path("/tmp/slog.log").c_str()), 0);
    RunResult r = Run({"fastdevlog"});

    EXPECT_EQ(r.status, 0);
    ASSERT_NE(Folder(), "");
    const std::string log = NormalizedLog();
    // Without a root there is no mount path line, and FastDevLog's line has no leading space.
    EXPECT_EQ(log.rfind("FastDevLog() +\nCapturing screen <stamp> +\n", 0), 0u) << log;
    EXPECT_EQ(log.find("USB Mount Path"), std::string::npos);
    EXPECT_EQ(StepLines(log, "FastDevLog"), "FastDevLog() +\n" + std::string(kSteps));
    EXPECT_EQ(Between(log, "Copying sloginfo", "Copying sloginfo"),
              "Copying sloginfo <stamp> +\nEntered else\nCopying sloginfo <stamp> -\n");
    EXPECT_EQ(ReadFile(Folder() + "/sloginfo.log"), SloginfoReport("-t"));
}

TEST_F(FastDevLogTest, ARotationDuringTheConfiguredCopyIsRepairedAfterIt)
{
    RotateDuringConfiguredCopy();

    RunResult r = Run({"fastdevlog", "/fs/usb0"});

    EXPECT_EQ(r.status, 0);
    ASSERT_NE(Folder(), "");
    const std::string stick = "/fs/usb0/<folder>/rwdata/keldlogs/";
    // Check -> 1 starts the repair: the stick's copies are renamed along the chain and the unit's
    // fresh pas_debug.log is copied in. The double space after "new name:" is matched exactly as
    // the tool writes it.
    EXPECT_EQ(Between(NormalizedLog(), "CopyfromConfig -", "Copying pidin"),
              "CopyfromConfig -\n"
              "PasDbg/RotateLog notification UnSubscribed. \n"
              " PasDebugLog Rotate Notification Check -> 1 \n"
              " HandlePasDebugLogRotation +  \n"
              "Renamed successfully old name: " + stick + "pas_debug.log new name:  " + stick +
                  "pas_debug.log.0 \n"
              "Renamed successfully old name: " + stick + "pas_debug.log.0 new name:  " + stick +
                  "pas_debug.log.1 \n"
              "Renamed successfully old name: " + stick + "pas_debug.log.1 new name:  " + stick +
                  "pas_debug.log.2 \n"
              "Renamed successfully old name: " + stick + "pas_debug.log.2 new name:  " + stick +
                  "pas_debug.log.3 \n"
              "Copying File " + stick + "pas_debug.log -\n"
              " HandlePasDebugLogRotation -  \n"
              "Copying pidin and audio arbitration viewer <stamp> +\n");
    // After the repair, the stick holds the unit's rotated logs under the same names.
    ExpectStickMatchesRotatedUnit(Folder());
}

TEST_F(FastDevLogTest, AFullStickEndsTheRunWithItsTerminationLine)
{
    ExpectFullStickEnd("fastdevlog", "logtrawler.fastdev.log",
                       {"USB Mount Path - /fs/usb0 \n", " FastDevLog() +\n",
                        "Capturing screen <stamp> +\n"},
                       "Abnormal Termination\n");
}

TEST_F(FastDevLogTest, WithoutAnOutputFolderTheRunEndsAtOnceWithStatusZero)
{
    // /fs/none does not exist, so creating the folder fails with errno 2 (ENOENT); with no log
    // file, the messages go to standard output, and the run still ends with status 0.
    RunResult r = Run({"fastdevlog", "/fs/none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Normalized(r.out, "fastdevlog"),
              "g_usboutputpath = /fs/none/<folder>\n"
              "p_szPath : /fs/none/<folder>\n"
              "Error : Failed to create folder - /fs/none/<folder>\n"
              "DebugToolHandleIOError +\n"
              "Error No = 2, Text = No such file or directory\n"
              "Entered to exit\n"
              "DebugToolHandleIOError -\n"
              "FastDevLog() -\n");
    // Nothing is written to the first stick.
    EXPECT_EQ(ListDir(unit_.Path("/fs/usb0")), std::vector<std::string>());
}

}  // namespace
