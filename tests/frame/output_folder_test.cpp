/*
 * Checks SelectOutputFolder, which builds "<root>/<name>_<stamp>" from a given root or from a
 * stick it picks, sets g_usboutputpath and update_path to match, and creates nothing. Without a
 * root, the second stick /fs/usb1 is used only when it holds both a Tolvanmere folder and
 * autoinstall.lst; otherwise /fs/usb0 is used. Further tests cover GetTimeStamp, the cut of long
 * roots, CreateFolder, and the two existence checks FileExists and DirectoryExists.
 */
#include <ctime>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/output_folder.h"
#include "support/unit_env.h"

namespace {

using lt_test::CaptureStdout;
using lt_test::MakeDirs;
using lt_test::WriteFile;

class OutputFolderTest : public lt_test::UnitTest {};

// Stamp of "now" as SelectOutputFolder writes it; a test that straddles a
// second accepts either side.
std::string StampRegex() { return "(\\d{14})"; }

// One layout of /fs/usb1 and the stick the selection should choose for it. At most one of the
// three Tolvanmere fields is set in any row.
struct StickCase {
    const char* name;
    bool tolvanmere_dir;    // /fs/usb1/Tolvanmere is a folder
    bool tolvanmere_file;   // ... or a plain file
    bool tolvanmere_link;   // ... or a link to a folder
    bool autoinstall;       // /fs/usb1/autoinstall.lst exists
    const char* stick;
};

TEST_F(OutputFolderTest, ChoosesTheSecondStickOnlyWhenItIsPrepared)
{
    // A link to a folder does not count as the Tolvanmere folder, so the choice falls back to
    // /fs/usb0, just as it does for a plain file.
    const StickCase cases[] = {
        {"both present", true, false, false, true, "/fs/usb1"},
        {"no autoinstall.lst", true, false, false, false, "/fs/usb0"},
        {"Tolvanmere missing", false, false, false, true, "/fs/usb0"},
        {"Tolvanmere a plain file", false, true, false, true, "/fs/usb0"},
        {"Tolvanmere a link to a folder", false, false, true, true, "/fs/usb0"},
        {"nothing", false, false, false, false, "/fs/usb0"},
    };
    for (const StickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied unit, so no layout carries over into the next case.
        lt_test::ResetUnit();
        MakeDirs("/fs/usb1");
        if (c.tolvanmere_dir)
            MakeDirs("/fs/usb1/Tolvanmere");
        if (c.tolvanmere_file)
            WriteFile("/fs/usb1/Tolvanmere", "x");
        if (c.tolvanmere_link) {
            MakeDirs("/fs/usb1/folder");
            ASSERT_EQ(symlink("/fs/usb1/folder", "/fs/usb1/Tolvanmere"), 0);
        }
        if (c.autoinstall)
            WriteFile("/fs/usb1/autoinstall.lst", "");
        char path[256];
        int result = -1;
        std::string out = CaptureStdout([&] { result = SelectOutputFolder(nullptr, "interlog", path); });
        ASSERT_EQ(result, 0);
        std::smatch m;
        const std::string p(path);
        // The path must be exactly the stick, then "/interlog_", then a fourteen-digit stamp.
        ASSERT_TRUE(std::regex_match(p, m, std::regex(std::string(c.stick) + "/interlog_" + StampRegex())))
            << p;
        EXPECT_STREQ(g_usboutputpath, path);
        // update_path follows the chosen stick even when that is /fs/usb0, whose Tolvanmere folder
        // was never made.
        EXPECT_EQ(std::string(update_path), std::string(c.stick) + "/Tolvanmere");
        EXPECT_EQ(out, "g_usboutputpath = " + p + "\np_szPath : " + p + "\n");
        // SelectOutputFolder only names the folder; creating it is the separate CreateFolder step.
        EXPECT_FALSE(lt_test::Exists(p));  // nothing is created
    }
}

TEST_F(OutputFolderTest, AGivenRootWinsWhateverTheSticksHold)
{
    MakeDirs("/fs/usb1/Tolvanmere");
    WriteFile("/fs/usb1/autoinstall.lst", "");
    char path[256];
    // The root argument overrides the stick choice, even though /fs/usb1 is fully prepared here.
    CaptureStdout([&] { ASSERT_EQ(SelectOutputFolder("/tmp/x", "paramlog", path), 0); });
    EXPECT_TRUE(std::regex_match(std::string(path), std::regex("/tmp/x/paramlog_" + StampRegex())));
    EXPECT_STREQ(update_path, "/tmp/x/Tolvanmere");
}

TEST_F(OutputFolderTest, StampIsUtcYearToSecond)
{
    char before[kTimeStampSize], after[kTimeStampSize];
    char path[256];
    time_t now = time(nullptr);
    ASSERT_EQ(GetTimeStamp(before), 0);
    CaptureStdout([&] { SelectOutputFolder("/r", "autolog", path); });
    ASSERT_EQ(GetTimeStamp(after), 0);
    struct tm t;
    gmtime_r(&now, &t);
    char year_month[32];
    // The UTC year and month of now must match the first six characters of the stamp taken right
    // after.
    snprintf(year_month, sizeof year_month, "%04d%02d", t.tm_year + 1900, t.tm_mon + 1);
    EXPECT_EQ(strlen(before), 14u);
    EXPECT_EQ(std::string(before).substr(0, 6), year_month);
    std::string stamp = std::string(path).substr(strlen("/r/autolog_"));
    // Fixed-width digit strings sort in time order, so the folder's stamp must lie between the two
    // stamps taken around the call.
    EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;
    // A null buffer is refused with -1.
    EXPECT_EQ(GetTimeStamp(nullptr), -1);
}

TEST_F(OutputFolderTest, LongRootsAreCutAt253Characters)
{
    // This root is 269 characters long. The path comes back as its first 253 characters, leaving
    // no room for the name or stamp, and update_path is cut the same way.
    std::string root = "/fs/usb0/" + std::string(260, 'r');
    char path[256];
    CaptureStdout([&] { ASSERT_EQ(SelectOutputFolder(root.c_str(), "fulldevlog", path), 0); });
    EXPECT_EQ(std::string(path), root.substr(0, 253));
    EXPECT_STREQ(g_usboutputpath, path);
    EXPECT_EQ(std::string(update_path), root.substr(0, 253));
}

TEST_F(OutputFolderTest, ANullNameChangesNothing)
{
    // The preset text proves that the output buffer is left untouched on failure.
    char path[256] = "untouched";
    std::string out = CaptureStdout([&] { EXPECT_EQ(SelectOutputFolder("/r", nullptr, path), -1); });
    EXPECT_EQ(out, "");
    EXPECT_STREQ(path, "untouched");
    // Both globals keep their empty starting value when the name is null.
    EXPECT_STREQ(g_usboutputpath, "");
    EXPECT_STREQ(update_path, "");
}

TEST_F(OutputFolderTest, CreateFolderFailsOnAnExistingFolderOrAMissingParent)
{
    // The first creation succeeds; a second one on the same path must fail and log the error.
    EXPECT_EQ(CreateFolder("/fs/usb0/out"), 0);
    EXPECT_EQ(DirectoryExists("/fs/usb0/out"), 1);
    std::string out = CaptureStdout([] { EXPECT_EQ(CreateFolder("/fs/usb0/out"), -1); });
    EXPECT_EQ(lt_test::Lines(out)[0], "Error : Failed to create folder - /fs/usb0/out\n");
    // A missing parent is not created along the way, so the call fails and /fs/usb0/a stays
    // absent.
    CaptureStdout([] { EXPECT_EQ(CreateFolder("/fs/usb0/a/b"), -1); });
    EXPECT_EQ(DirectoryExists("/fs/usb0/a"), 0);
}

// An output folder is always one the run made: a link the stick holds
// under its name, to a folder or to nothing, fails the creation, and
// nothing is made where it leads.
TEST_F(OutputFolderTest, CreateFolderFailsOnALinkUnderTheFoldersName)
{
    // Both links lead off the stick: one to an existing unit folder, one to a path that does not
    // exist.
    MakeDirs("/fs/rwdata/victim");
    ASSERT_EQ(symlink("/fs/rwdata/victim", "/fs/usb0/interlog_20261212120000"), 0);
    ASSERT_EQ(symlink("/fs/rwdata/none", "/fs/usb0/interlog_20261212120001"), 0);
    for (const char* path : {"/fs/usb0/interlog_20261212120000", "/fs/usb0/interlog_20261212120001"}) {
        SCOPED_TRACE(path);
        std::string out = CaptureStdout([&] { EXPECT_EQ(CreateFolder(path), -1); });
        EXPECT_EQ(lt_test::Lines(out)[0], "Error : Failed to create folder - " + std::string(path) + "\n");
        // Error 17 shows that the link itself counts as an existing name, even when it leads
        // nowhere.
        EXPECT_NE(out.find("Error No = 17, Text = File exists\n"), std::string::npos) << out;
    }
    // Nothing was created at the dangling target or inside the linked folder.
    EXPECT_EQ(lt_test::ListDir("/fs/rwdata"), std::vector<std::string>{"victim"});
    EXPECT_EQ(lt_test::ListDir("/fs/rwdata/victim"), std::vector<std::string>{});
}

TEST_F(OutputFolderTest, ExistenceTests)
{
    WriteFile("/fs/usb0/file", "");
    // A fifo is not a plain file, yet FileExists reports it, as it does the folder /fs/usb0.
    // DirectoryExists accepts only folders.
    mkfifo("/fs/usb0/fifo", 0644);
    EXPECT_EQ(FileExists("/fs/usb0/file"), 1);
    EXPECT_EQ(FileExists("/fs/usb0/fifo"), 1);
    EXPECT_EQ(FileExists("/fs/usb0"), 1);
    EXPECT_EQ(FileExists("/fs/usb0/none"), 0);
    EXPECT_EQ(DirectoryExists("/fs/usb0"), 1);
    EXPECT_EQ(DirectoryExists("/fs/usb0/file"), 0);
    EXPECT_EQ(DirectoryExists("/fs/usb0/none"), 0);
}

}  // namespace
