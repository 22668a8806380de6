/*
 * Runs the fulldevlog tool end to end through the base fixture's Run and checks three things: what
 * it prints, its log after normalizing, and the files it leaves in its output folder.
 * FullDevLogTest adds helpers that find the run's folder and read its log. It also works out
 * expected digests straight from the unit's files with openssl and dd, so each hash file can be
 * compared with an independent result. kSteps holds the step lines every full run is expected to
 * log after the screenshot's opening line. The cases cover a run with a root and one without, boot
 * images missing from the device, a log rotation during the configured copy, and a stick that
 * fills up.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "support/record_check.h"
#include "unit_image.h"
#include "platform/message_center.h"

namespace {

using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunResult;

class FullDevLogTest : public lt_test::DevLogUnitTest {
protected:
    // Looks the folder up again on each call; the tests treat "" as no output folder found and
    // stop there.
    std::string Folder() const { return DevLogUnitTest::Folder("fulldevlog"); }
    std::string NormalizedLog() const
    {
        // Normalizing turns timestamps into <stamp> and the run's folder name into <folder>, as
        // the expected strings below show, so one literal fits every run.
        return Normalized(ReadFile(Folder() + "/logtrawler.fulldev.log"), "fulldevlog");
    }
    // openssl's report for a file of the unit, under the name the unit
    // knows it by.
    std::string UnitDigest(const std::string& unit_path) const
    {
        // The path is single-quoted for the shell, and the report names the file by its host path.
        std::string report = lt_test::CommandOutput("openssl dgst -sha256 '" + unit_.Path(unit_path) + "'");
        const std::string host = unit_.Path(unit_path);
        const size_t at = report.find(host);
        // Only the first occurrence of the host path is swapped, so a report such as
        // "SHA2-256(<host>/dev/hd0t178)= ..." becomes "SHA2-256(/dev/hd0t178)= ...", the form the
        // tool writes on the unit; a report without the host path comes back unchanged.
        return at == std::string::npos ? report : report.replace(at, host.size(), unit_path);
    }
    std::string DeviceDigest(const std::string& dd_operands) const
    {
        // dd's own messages are dropped, so only openssl's digest of the bytes read from standard
        // input is returned; for example "skip=49664 bs=4 count=16386" hashes 65544 bytes starting
        // at byte 198656.
        return lt_test::CommandOutput("dd if='" + unit_.Path("/dev/hd0") + "' " + dd_operands +
                          " 2>/dev/null | openssl dgst -sha256");
    }
};

// Shared by the runs with and without a root, which differ only in the lines before this list, so
// callers prepend their own opening.
const char kSteps[] =
    "Copying screenshot <stamp> -\n"
    "Copying DPS log <stamp> +\n"
    "Copying DPS log <stamp> -\n"
    "Copying sloginfo <stamp> +\n"
    "Copying sloginfo <stamp> -\n"
    "Copying df <stamp> +\n"
    "Copying df <stamp> -\n"
    "Copying mmc_get_act <stamp> +\n"
    "Copying mmc_get_act <stamp> -\n"
    "Copying hash for IFS 1 and IFS 2 <stamp> +\n"
    "Copying hash for IFS 1 and IFS 2 <stamp> -\n"
    "Copying hash for MLO <stamp> +\n"
    "Copying hash for MLO <stamp> -\n"
    "Copying UPDATE_PENDING <stamp> +\n"
    "Copying UPDATE_PENDING <stamp> -\n"
    "Copying hash for /dev/hd0t178 <stamp> +\n"
    "Copying hash for /dev/hd0t178 <stamp> -\n"
    "Copying hash for /dev/hd0t177 <stamp> +\n"
    "Copying hash for /dev/hd0t177 <stamp> -\n"
    "Copying hash for all images in /fs/images <stamp> +\n"
    "Copying hash for all images in /fs/images <stamp> -\n"
    "Copying pidin and audio arbitration viewer <stamp> +\n"
    "Copying pidin, audio arbitration viewer and shwomem <stamp> +\n"
    "Copying interrogator log <stamp> +\n"
    "Copying interrogator log <stamp> -\n"
    "FullDevLog() -\n";

TEST_F(FullDevLogTest, WithARootEveryStepRunsInOrderIntoItsFiles)
{
    // Queues one message on QX_NPPService before the run; a nonzero return stops the test here.
    ASSERT_EQ(McSendOnce("fulldevlogQ", "QX_NPPService", 19, nullptr, 0), 0);

    RunResult r = Run({"fulldevlog", "/fs/usb0"});

    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    // Until the log file is named, the frame's lines go to standard output.
    EXPECT_EQ(Normalized(r.out, "fulldevlog"),
              "g_usboutputpath = /fs/usb0/<folder>\np_szPath : /fs/usb0/<folder>\n");
    // On failure the stick's listing is printed to show what the run did create.
    ASSERT_NE(Folder(), "") << ::testing::PrintToString(ListDir(unit_.Path("/fs/usb0")));
    const std::string log = NormalizedLog();
    // rfind from position 0 matches only at the start, so this is a prefix test; with a root the
    // screenshot line follows the mount path line with a leading space.
    EXPECT_EQ(log.rfind("FullDevLog() +\nUSB Mount Path - /fs/usb0 \n Copying screenshot <stamp> +\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(StepLines(log, "FullDevLog"),
              "FullDevLog() +\n Copying screenshot <stamp> +\n" + std::string(kSteps))
        << log;
    // As the expected strings show, Between keeps both the line holding its start text and the
    // line holding its end text.
    EXPECT_EQ(Between(log, "Copying screenshot <stamp> -", "CopyfromConfig("),
              "Copying screenshot <stamp> -\n"
              "PasDbg/RotateLog notification Subscribed. \n"
              "CopyfromConfig(fulldevlog, /fs/usb0/<folder>) +\n");
    EXPECT_EQ(Between(log, "CopyfromConfig -", "Copying DPS log"),
              "CopyfromConfig -\n"
              "PasDbg/RotateLog notification UnSubscribed. \n"
              " PasDebugLog Rotate Notification Check -> 0  \n"
              "Copying DPS log <stamp> +\n");
    // Start and end texts are the same here, so the end is looked for after the start line. The
    // sizes 65544 and 49152 match the 16386 and 12288 four-byte blocks hashed at 112 and 113.
    EXPECT_EQ(Between(log, "Copying hash for IFS 1", "Copying hash for IFS 1"),
              "Copying hash for IFS 1 and IFS 2 <stamp> +\n"
              "GetIFSLength +\nstored_size = 65544\n65544=GetIFSLength -\n"
              "GetIFSLength +\nstored_size = 49152\n49152=GetIFSLength -\n"
              "Copying hash for IFS 1 and IFS 2 <stamp> -\n");

    const std::string folder = Folder();
    EXPECT_EQ(ListDir(folder),
              lt_test::WithRecord({
                  "AudioArbViewer.log", "DPS", "IFS_1.hash", "IFS_2.hash",
                  "Interrogator_Log.xml", "MLO.hash", "UPDATE_PENDING", "a.img.hash",
                  "b.IMG.hash", "df.log", "hd0t177.hash", "hd0t178.hash",
                  "logtrawler.fulldev.log", "mmc_get_act.log", "params", "pidin.log",
                  "screenshot.bmp", "showMem.log", "sloginfo.log"}));
    EXPECT_EQ(ReadFile(folder + "/IFS_1.hash"), DeviceDigest("skip=49664 bs=4 count=16386"));
    EXPECT_EQ(ReadFile(folder + "/IFS_2.hash"), DeviceDigest("skip=4090112 bs=4 count=12288"));
    // -r prints the hex digest first and cut keeps its 64 characters plus a newline, so the file
    // is expected to hold the bare digest without one.
    EXPECT_EQ(ReadFile(folder + "/MLO.hash") + "\n",
              lt_test::CommandOutput("dd if='" + unit_.Path("/dev/hd0") +
                         "' iflag=skip_bytes,count_bytes skip=131072 count=4616 2>/dev/null"
                         " | openssl dgst -sha256 -r | cut -c1-64"));
    EXPECT_EQ(ReadFile(folder + "/UPDATE_PENDING"), "PENDING!");
    EXPECT_EQ(ReadFile(folder + "/hd0t178.hash"), UnitDigest("/dev/hd0t178"));
    EXPECT_EQ(ReadFile(folder + "/hd0t177.hash"), UnitDigest("/dev/hd0t177"));
    EXPECT_EQ(ReadFile(folder + "/a.img.hash"), UnitDigest("/fs/images/a.img"));
    EXPECT_EQ(ReadFile(folder + "/b.IMG.hash"), UnitDigest("/fs/images/b.IMG"));
    // Proves that UnitDigest's replacement took effect; otherwise the equalities above would
    // compare two reports that still carry the host path.
    EXPECT_NE(UnitDigest("/fs/images/a.img").find("SHA2-256(/fs/images/a.img)= "),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/sloginfo.log").find("sloginfo stub: \n"), std::string::npos);
    EXPECT_NE(ReadFile(folder + "/showMem.log").find("System RAM: 2048M (-S)"), std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/screenshot.bmp").size(), 1536054u);
    // The configured copy keeps the params subfolder and matches the unit's file byte for byte.
    EXPECT_EQ(ReadFile(folder + "/params/vehicle.cfg"),
              ReadFile(unit_.Path("/fs/rwdata/params/vehicle.cfg")));
}

// Without a root there is no mount path line, and the screenshot line has no leading space.
TEST_F(FullDevLogTest, WithoutARootNoMountPathLine)
{
    RunResult r = Run({"fulldevlog"});
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(Folder(), "");
    const std::string log = NormalizedLog();
    EXPECT_EQ(log.rfind("FullDevLog() +\nCopying screenshot <stamp> +\n", 0), 0u) << log;
    EXPECT_EQ(StepLines(log, "FullDevLog"),
              "FullDevLog() +\nCopying screenshot <stamp> +\n" + std::string(kSteps));
}

TEST_F(FullDevLogTest, MissingBootImagesAreSaidAndTheRunGoesOn)
{
    // Rewrites the unit image so that only the first IFS and the MLO are present, with the first
    // IFS holding 4096 bytes.
    unitsim::UnitImageOptions device;
    device.ifs1.present = true;
    device.ifs1.stored_size = 4096;
    device.mlo.present = true;
    device.mlo.size_word = 51200;
    // A return of 0 is taken as the image having been written; anything else stops the test.
    ASSERT_EQ(unitsim::WriteUnitImage(unit_.Path("/dev/hd0"), device), 0);

    RunResult r = Run({"fulldevlog", "/fs/usb0"});

    EXPECT_EQ(r.status, 0);
    // The MLO failure goes to standard output without a newline, yet the run still exits 0.
    EXPECT_EQ(Normalized(r.out, "fulldevlog"),
              "g_usboutputpath = /fs/usb0/<folder>\np_szPath : /fs/usb0/<folder>\n"
              "Hashing of MLO failed");
    ASSERT_NE(Folder(), "");
    const std::string log = NormalizedLog();
    // The second GetIFSLength returns -1, which is logged as no image and leaves no IFS_2.hash;
    // MLO opens and closes with no hash file.
    EXPECT_EQ(Between(log, "Copying hash for IFS 1", "Copying hash for MLO <stamp> -"),
              "Copying hash for IFS 1 and IFS 2 <stamp> +\n"
              "GetIFSLength +\nstored_size = 4096\n4096=GetIFSLength -\n"
              "GetIFSLength +\n-1=GetIFSLength -\nNo IFS image at IFS 2\n"
              "Copying hash for IFS 1 and IFS 2 <stamp> -\n"
              "Copying hash for MLO <stamp> +\n"
              "Copying hash for MLO <stamp> -\n");
    EXPECT_TRUE(lt_test::Exists(Folder() + "/IFS_1.hash"));
    EXPECT_FALSE(lt_test::Exists(Folder() + "/IFS_2.hash"));
    EXPECT_FALSE(lt_test::Exists(Folder() + "/MLO.hash"));
    // The rewritten image holds eight zero bytes where the first run read "PENDING!".
    EXPECT_EQ(ReadFile(Folder() + "/UPDATE_PENDING"), std::string(8, '\0'));
    EXPECT_NE(log.find("FullDevLog() -\n"), std::string::npos);
}

TEST_F(FullDevLogTest, ARotationDuringTheConfiguredCopyIsRepairedAfterIt)
{
    // Arranges, through the base fixture, for the debug log to rotate while the configured copy
    // runs.
    RotateDuringConfiguredCopy();

    RunResult r = Run({"fulldevlog", "/fs/usb0"});

    EXPECT_EQ(r.status, 0);
    ASSERT_NE(Folder(), "");
    const std::string repair = Between(NormalizedLog(), "CopyfromConfig -", "Copying DPS log");
    // Compared with the plain run at 93, the check now reports 1 and the repair steps follow
    // before the DPS copy.
    EXPECT_EQ(repair.rfind("CopyfromConfig -\n"
                           "PasDbg/RotateLog notification UnSubscribed. \n"
                           " PasDebugLog Rotate Notification Check -> 1 \n"
                           " HandlePasDebugLogRotation +  \n",
                           0),
              0u)
        << repair;
    EXPECT_NE(repair.find(" HandlePasDebugLogRotation -  \nCopying DPS log <stamp> +\n"),
              std::string::npos);
    // The stick's copies must agree with the unit as it is after the rotation.
    ExpectStickMatchesRotatedUnit(Folder());
}

TEST_F(FullDevLogTest, AFullStickEndsTheRunWithItsTerminationLine)
{
    // Expects the given opening lines first and the given termination line last, as this tool
    // writes it.
    ExpectFullStickEnd("fulldevlog", "logtrawler.fulldev.log",
                       {"FullDevLog() +\n", "USB Mount Path - /fs/usb0 \n",
                        " Copying screenshot <stamp> +\n"},
                       "Abnormal Terminaltion\n");
}

}  // namespace
