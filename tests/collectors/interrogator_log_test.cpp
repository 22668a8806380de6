/*
 * Tests the interrogator-log collector against a simulated unit. Each test sets up a device image
 * holding the ESN, the globals vinNum and update_path, a source XML file and folders on the stick.
 * It then calls CopyInterrogatorLog, PublishInterrogatorLog or DeleteMatchingFiles and checks the
 * files left behind and the exact log text. CopyInterrogatorLog sends a request from UTIL_MID to
 * USBUPDT_MID and expects a reply of a status byte and a NUL-ended path. A usable reply copies
 * that file into the output folder and into a Vaso_ copy in the fixed folder, which then removes
 * the older copies it replaces. Looping tests call ResetUnit and SetUp for each case so every case
 * starts from the same unit.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/interrogator_log.h"
#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "frame/vin_capture.h"
#include "platform/message_center.h"
#include "service_player.h"
#include "support/unit_env.h"
#include "unit_image.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::ServicePlayer;

// The collector logs here through the SetLogFileName call in SetUp; Log() reads it back whole.
const char kLog[] = "/tmp/util.log";
// Output folder given to CopyInterrogatorLog; tests that drop a reply check that it was never
// created.
const char kFolder[] = "/fs/usb0/interlog_20261212120000";
// Fixed folder that SetUp puts in update_path; the Vaso_ copies are written and removed here.
const char kFixed[] = "/fs/usb0/Tolvanmere";
const char kSource[] = "/fs/rwdata/interrogator/InterrogatorLog.xml";
const char kContent[] = "<InterrogatorLog request=\"7\"/>\n";
const char kVin[] = "1HGCM82633A004352";
// Wait given to CopyInterrogatorLog where no answer comes, so those tests end quickly.
constexpr int kShortLimitMs = 200;

// Builds a reply as the service sends it: status byte, path, NUL. Reply(1, kSource) is 1 + 43 + 1
// = 45 bytes.
std::string Reply(int status, const std::string& path)
{
    return std::string(1, static_cast<char>(status)) + path + std::string(1, '\0');
}

// Writes a unit image of 2 << 20 bytes at /unit/dev/hd0 with the given ESN bytes. A failing ASSERT
// here leaves only this helper.
void WriteDevice(const std::vector<uint8_t>& esn)
{
    unitsim::UnitImageOptions options;
    options.device_size = 2 << 20;
    options.dps_fields[eESN] = esn;
    ASSERT_EQ(unitsim::WriteUnitImage("/unit/dev/hd0", options), 0) << strerror(errno);
}

class InterrogatorLogTest : public lt_test::UnitTest {
protected:
    // Each test starts with no VIN, update_path on kFixed, the source file in place and the ESN
    // ABCD1234.
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        SetLogFileName("/tmp", "util.log");
        vinNum[0] = '\0';
        FormatPath(update_path, sizeof update_path, "%s", kFixed);
        lt_test::MakeDirs(kFixed);
        lt_test::MakeDirs("/fs/rwdata/interrogator");
        lt_test::WriteFile(kSource, kContent);
        WriteDevice({'A', 'B', 'C', 'D', '1', '2', '3', '4'});
    }
    // vinNum is a global the collector reads; clearing it keeps one test's VIN out of the next.
    void TearDown() override { vinNum[0] = '\0'; }

    // One exchange with a service that answers `payload` with `id`.
    static void Exchange(const std::string& payload, int id = 4)
    {
        // The player answers once on USBUPDT_MID; Finish returns the request it saw, which must be
        // id 3 from UTIL_MID with no payload.
        ServicePlayer service("USBUPDT_MID", id, payload);
        CopyInterrogatorLog(kFolder);
        const lt_test::ServiceRequestSeen& request = service.Finish();
        EXPECT_EQ(request.rc, 0);
        EXPECT_EQ(request.id, 3);
        EXPECT_EQ(request.source, "UTIL_MID");
        EXPECT_EQ(request.length, 0);
    }
    // Copies left by earlier runs, a day old.
    static void Keep(const std::vector<std::string>& names)
    {
        // Each file holds "old <name>" so it can be told from a new copy; its access and
        // modification times go back 86400 seconds.
        for (const std::string& name : names) {
            const std::string path = std::string(kFixed) + "/" + name;
            lt_test::WriteFile(path, "old " + name);
            const struct timeval day_ago[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
            ASSERT_EQ(utimes(path.c_str(), day_ago), 0);
        }
    }
    static std::string Log() { return ReadFile(kLog); }
};

TEST_F(InterrogatorLogTest, WithoutAVinTheCopyTakesTheEsnAndReplacesTheVinNamedOnes)
{
    // Only the two Vaso_ABCD1234_*.xml names match the removal: the prefix needs its underscore
    // and the suffix must be exactly .xml. The VIN-less Vaso_ABCD1234.xml is overwritten, not
    // removed.
    Keep({"Vaso_ABCD1234_XYZ1.xml", "Vaso_ABCD1234_2T1BR32E.xml", "Vaso_ABCD1234.xml",
          "Vaso_WXYZ9876_XYZ1.xml", "Vaso_WXYZ9876.xml", "Vaso_ABCD1234_.XML",
          "Vaso_ABCD1234_XYZ1.txt", "Vaso_ABCD12345.xml"});
    Exchange(Reply(1, kSource));

    EXPECT_EQ(ReadFile(std::string(kFolder) + "/Interrogator_Log.xml"), kContent);
    EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_ABCD1234.xml"), kContent);
    EXPECT_EQ(ListDir(kFixed),
              (std::vector<std::string>{"Vaso_ABCD1234.xml", "Vaso_ABCD12345.xml", "Vaso_ABCD1234_.XML",
                                        "Vaso_ABCD1234_XYZ1.txt", "Vaso_WXYZ9876.xml",
                                        "Vaso_WXYZ9876_XYZ1.xml"}));
    std::vector<std::string> lines = lt_test::Lines(Log());
    ASSERT_EQ(lines.size(), 6u) << Log();
    EXPECT_EQ(lines[0], "CopyInterrogatorLog +\n");
    EXPECT_EQ(lines[1], "The esn is ABCD1234\n");
    EXPECT_EQ(lines[2], "The VIN number is \n");
    // Removals come in directory order.
    std::sort(lines.begin() + 3, lines.begin() + 5);
    EXPECT_EQ(lines[3], "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234_2T1BR32E.xml is deleted\n");
    EXPECT_EQ(lines[4], "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234_XYZ1.xml is deleted\n");
    EXPECT_EQ(lines[5], "CopyInterrogatorLog -\n");
}

TEST_F(InterrogatorLogTest, WithAVinTheCopyTakesBothAndReplacesTheVinLessOne)
{
    // With a VIN the name is Vaso_<ESN>_<VIN>.xml. Only the VIN-less Vaso_ABCD1234.xml is
    // replaced; the underscored one stays.
    strcpy(vinNum, kVin);
    Keep({"Vaso_ABCD1234.xml", "Vaso_ABCD1234_XYZ1.xml", "Vaso_WXYZ9876.xml"});
    Exchange(Reply(1, kSource));

    EXPECT_EQ(ReadFile(std::string(kFolder) + "/Interrogator_Log.xml"), kContent);
    EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_ABCD1234_1HGCM82633A004352.xml"), kContent);
    EXPECT_EQ(ListDir(kFixed),
              (std::vector<std::string>{"Vaso_ABCD1234_1HGCM82633A004352.xml", "Vaso_ABCD1234_XYZ1.xml",
                                        "Vaso_WXYZ9876.xml"}));
    EXPECT_EQ(Log(),
              "CopyInterrogatorLog +\n"
              "The esn is ABCD1234\n"
              "The VIN number is 1HGCM82633A004352\n"
              "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234.xml is deleted\n"
              "CopyInterrogatorLog -\n");
}

// The status byte decides first: the path's NUL is looked for only in a
// reply that says the log was generated.
TEST_F(InterrogatorLogTest, AStatusOfZeroStoresNothing)
{
    // Every payload starts with a zero status byte, so none is read further, not even the one
    // whose path lacks its NUL.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an empty path", Reply(0, "")},
        {"the status byte alone", std::string(1, '\0')},
        {"a path without its NUL", std::string(1, '\0') + kSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        lt_test::ResetUnit();
        SetUp();
        Exchange(c.second);
        EXPECT_FALSE(Exists(kFolder));
        EXPECT_TRUE(ListDir(kFixed).empty());
        EXPECT_EQ(Log(),
                  "CopyInterrogatorLog +\n"
                  "Interrogator log generation unsuccessful\n"
                  "CopyInterrogatorLog -\n");
    }
}

// A reply the collector must ignore: its description, message id and payload.
struct DroppedReply {
    const char* what;
    int id;
    std::string payload;
};

TEST_F(InterrogatorLogTest, RepliesThatAreNoAnswerOrDoNotFitAreDroppedQuietly)
{
    // 24 + 231 = 255 characters. With "b" the path is 256, so Reply gives 1 + 256 + 1 = 258 bytes,
    // one past the 257 that fit.
    const std::string long_path = "/fs/rwdata/interrogator/" + std::string(231, 'a');
    // Wrong ids, short or empty payloads and an oversized reply all log only entry and exit, with
    // no folder and no copy.
    const std::vector<DroppedReply> cases = {
        {"another id", 5, Reply(1, kSource)},
        {"the screenshot's id", 100, Reply(1, kSource)},
        {"no payload", 4, ""},
        {"a status byte alone", 4, std::string(1, '\1')},
        {"a path without its NUL", 4, std::string(1, '\1') + kSource},
        {"258 bytes", 4, Reply(1, long_path + "b")},
    };
    for (const DroppedReply& c : cases) {
        SCOPED_TRACE(c.what);
        lt_test::ResetUnit();
        SetUp();
        Exchange(c.payload, c.id);
        EXPECT_FALSE(Exists(kFolder));
        EXPECT_TRUE(ListDir(kFixed).empty());
        EXPECT_EQ(Log(), "CopyInterrogatorLog +\nCopyInterrogatorLog -\n");
    }
}

// 257 bytes: the status byte, a path of 255 characters and its NUL.
TEST_F(InterrogatorLogTest, AReplyThatFillsTheBufferExactlyIsUsed)
{
    const std::string path = "/fs/rwdata/interrogator/" + std::string(231, 'a');
    ASSERT_EQ(path.size(), 255u);
    lt_test::WriteFile(path, kContent);
    Exchange(Reply(1, path));
    EXPECT_EQ(ReadFile(std::string(kFolder) + "/Interrogator_Log.xml"), kContent);
    EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_ABCD1234.xml"), kContent);
}

TEST_F(InterrogatorLogTest, NoReplyInTimeIsLoggedAndTheHandlesAreClosed)
{
    // No service plays here, so the wait runs out. The descriptor count taken before shows whether
    // the queue handles were closed.
    const int descriptors = lt_test::OpenDescriptorCount();
    CopyInterrogatorLog(kFolder, kShortLimitMs);
    EXPECT_EQ(Log(), "CopyInterrogatorLog +\nNo reply from USBUPDT_MID\nCopyInterrogatorLog -\n");
    EXPECT_EQ(lt_test::OpenDescriptorCount(), descriptors);
    EXPECT_FALSE(Exists(kFolder));
    // The unanswered request stays on the service's queue as its one message.
    EXPECT_EQ(ListDir("/tmp/qxmc/USBUPDT_MID").size(), 1u);
}

TEST_F(InterrogatorLogTest, AReplyLeftFromAnEarlierRequestIsNotTakenForTheAnswer)
{
    const std::string earlier = "/fs/rwdata/interrogator/earlier.xml";
    lt_test::WriteFile(earlier, "earlier");
    // A reply with the answer's id 4 is queued before the request. The copy must still come from
    // kSource, not earlier.xml.
    const std::string stale = Reply(1, earlier);
    ASSERT_EQ(McSendOnce("UTIL_MID", "USBUPDT_MID", 4, stale.data(), static_cast<unsigned>(stale.size())), 0);
    Exchange(Reply(1, kSource));
    EXPECT_EQ(ReadFile(std::string(kFolder) + "/Interrogator_Log.xml"), kContent);
    EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_ABCD1234.xml"), kContent);
}

TEST_F(InterrogatorLogTest, QueuesThatCannotBeOpenedAreNamed)
{
    // In the second run both queues are broken and only UTIL_MID is named. Each run logs one
    // failure line between entry and exit.
    lt_test::BreakQueue("USBUPDT_MID");
    CopyInterrogatorLog(kFolder, kShortLimitMs);
    lt_test::BreakQueue("UTIL_MID");
    CopyInterrogatorLog(kFolder, kShortLimitMs);
    EXPECT_EQ(Log(),
              "CopyInterrogatorLog +\nUnable to open the queue USBUPDT_MID\nCopyInterrogatorLog -\n"
              "CopyInterrogatorLog +\nUnable to open the queue UTIL_MID\nCopyInterrogatorLog -\n");
}

struct EsnCase {
    const char* what;
    std::vector<uint8_t> esn;  // empty: no device at all
    const char* shown;
};

// The ESN goes into names: unless it is letters and digits, it counts as
// unread and the names carry none.
TEST_F(InterrogatorLogTest, AnEsnThatIsNotLettersAndDigitsCountsAsUnread)
{
    // Any byte outside letters and digits blanks the whole ESN, while NUL padding after a short
    // ESN is cut off: {'A','B','1','2'} shows as AB12.
    const std::vector<EsnCase> cases = {
        {"no device", {}, ""},
        {"a slash", {'.', '.', '/', 'e', 't', 'c', 'x', 'y'}, ""},
        {"dots", {'.', '.', 'C', 'D', '1', '2', '3', '4'}, ""},
        {"a blank", {'A', 'B', 'C', ' ', '1', '2', '3', '4'}, ""},
        {"a byte above ASCII", {'A', 'B', 'C', 'D', '1', '2', '3', 0xe9}, ""},
        {"short, padded with NULs", {'A', 'B', '1', '2'}, "AB12"},
        {"lower case", {'a', 'b', 'c', 'd', '1', '2', '3', '4'}, "abcd1234"},
    };
    for (const EsnCase& c : cases) {
        SCOPED_TRACE(c.what);
        lt_test::ResetUnit();
        SetUp();
        if (c.esn.empty())
            unlink("/unit/dev/hd0");
        else
            WriteDevice(c.esn);
        // With a blank ESN the removal prefix is Vaso__, so Vaso__OLDVIN.xml goes only then.
        // Vaso_ABCD1234_XYZ1.xml matches none of these ESNs, lower case included.
        Keep({"Vaso__OLDVIN.xml", "Vaso_ABCD1234_XYZ1.xml"});
        PublishInterrogatorLog(kSource);
        const std::string shown = c.shown;
        // Only the ESN line is compared: the log is cut where the VIN line begins.
        EXPECT_EQ(Log().substr(0, Log().find("The VIN")), "The esn is " + shown + "\n");
        EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_" + shown + ".xml"), kContent);
        EXPECT_EQ(Exists(std::string(kFixed) + "/Vaso__OLDVIN.xml"), !shown.empty());
        EXPECT_TRUE(Exists(std::string(kFixed) + "/Vaso_ABCD1234_XYZ1.xml"));
    }
}

TEST_F(InterrogatorLogTest, WithAVinAndNoEsnTheNameHasTwoUnderscores)
{
    // With no device the ESN is empty, so Vaso_ + "" + _ + VIN gives two underscores, and
    // Vaso_.xml is the VIN-less copy replaced.
    unlink("/unit/dev/hd0");
    strcpy(vinNum, kVin);
    Keep({"Vaso_.xml"});
    PublishInterrogatorLog(kSource);
    EXPECT_EQ(ListDir(kFixed), std::vector<std::string>{"Vaso__1HGCM82633A004352.xml"});
    EXPECT_EQ(Log(),
              "The esn is \n"
              "The VIN number is 1HGCM82633A004352\n"
              "The file /fs/usb0/Tolvanmere/Vaso_.xml is deleted\n");
}

// The copies being replaced stay until the new one is in the folder.
TEST_F(InterrogatorLogTest, ACopyThatFailsRemovesNothing)
{
    // Both runs name a missing source; no old copy is removed in either run, and no error line is
    // logged.
    Keep({"Vaso_ABCD1234.xml", "Vaso_ABCD1234_XYZ1.xml"});
    PublishInterrogatorLog("/fs/rwdata/interrogator/missing.xml");
    strcpy(vinNum, kVin);
    PublishInterrogatorLog("/fs/rwdata/interrogator/missing.xml");
    EXPECT_EQ(ListDir(kFixed), (std::vector<std::string>{"Vaso_ABCD1234.xml", "Vaso_ABCD1234_XYZ1.xml"}));
    EXPECT_EQ(Log(),
              "The esn is ABCD1234\nThe VIN number is \n"
              "The esn is ABCD1234\nThe VIN number is 1HGCM82633A004352\n");
}

// A copy already up to date is not copied again, and still counts as stored.
TEST_F(InterrogatorLogTest, AnUpToDateCopyStillReplacesTheOldOnes)
{
    strcpy(vinNum, kVin);
    // The first run makes the VIN copy. The second finds it current, copies nothing, and still
    // removes the back-dated VIN-less copy.
    PublishInterrogatorLog(kSource);
    Keep({"Vaso_ABCD1234.xml"});
    PublishInterrogatorLog(kSource);
    EXPECT_EQ(ListDir(kFixed), std::vector<std::string>{"Vaso_ABCD1234_1HGCM82633A004352.xml"});
}

// Cut short, a name would be another file's: it is neither copied to nor
// removed.
TEST_F(InterrogatorLogTest, ANameThatDoesNotFitIsNeitherCopiedNorRemoved)
{
    const std::string fixed = "/fs/usb1/" + std::string(100, 'd') + "/" + std::string(120, 'e');
    ASSERT_EQ(fixed.size(), 230u);
    lt_test::MakeDirs(fixed);
    FormatPath(update_path, sizeof update_path, "%s", fixed.c_str());
    strcpy(vinNum, kVin);
    // Cut to its first 253 characters, the path names another file, which already holds other
    // content and must keep it.
    const std::string cut = (fixed + "/Vaso_ABCD1234_1HGCM82633A004352.xml").substr(0, 253);
    lt_test::WriteFile(fixed + "/Vaso_ABCD1234.xml", "old");
    lt_test::WriteFile(cut, "someone else's");
    PublishInterrogatorLog(kSource);
    EXPECT_EQ(ReadFile(cut), "someone else's");
    EXPECT_EQ(ReadFile(fixed + "/Vaso_ABCD1234.xml"), "old");
    // Two files: nothing is created, and the old copy stays because the new one was never stored.
    EXPECT_EQ(ListDir(fixed).size(), 2u);
    EXPECT_EQ(Log(), "The esn is ABCD1234\nThe VIN number is 1HGCM82633A004352\n"
                     "Path too long : " + cut + " not copied\n");
}

struct MatchCase {
    const char* name;
    bool removed;
};

TEST_F(InterrogatorLogTest, DeleteMatchingFilesComparesPrefixAndTheLastFourCharacters)
{
    // A file is removed only if its name starts with the prefix and ends in exactly .xml; case
    // counts and the prefix must start the name.
    const std::vector<MatchCase> cases = {
        {"Vaso_ABCD1234_XYZ1.xml", true},  {"Vaso_ABCD1234_.xml", true},
        {"Vaso_ABCD1234_.XML", false},     {"Vaso_ABCD1234_X.xmlx", false},
        {"Vaso_ABCD1234.xml", false},      {"vaso_ABCD1234_X.xml", false},
        {"Vaso_ABCD1234_", false},         {"XVaso_ABCD1234_X.xml", false},
    };
    for (const MatchCase& c : cases)
        Keep({c.name});
    // A directory under a matching name must survive.
    lt_test::MakeDirs(std::string(kFixed) + "/Vaso_ABCD1234_dir.xml");
    DeleteMatchingFiles(kFixed, "Vaso_ABCD1234_", ".xml");
    for (const MatchCase& c : cases)
        EXPECT_EQ(Exists(std::string(kFixed) + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(Exists(std::string(kFixed) + "/Vaso_ABCD1234_dir.xml"));
    // A suffix of another length never matches.
    DeleteMatchingFiles(kFixed, "Vaso_", ".xm");
    DeleteMatchingFiles(kFixed, "Vaso_", "4.xml");
    // A missing directory removes nothing and logs nothing.
    DeleteMatchingFiles("/fs/usb0/missing", "Vaso_", ".xml");
    // Eight names, less the two removed, plus the directory: 7 entries.
    EXPECT_EQ(ListDir(kFixed).size(), 7u);
    std::vector<std::string> lines = lt_test::Lines(Log());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234_.xml is deleted\n",
                         "The file /fs/usb0/Tolvanmere/Vaso_ABCD1234_XYZ1.xml is deleted\n"}));
}

// A unit folder holding files of the names the copy takes and removes; a
// link on the stick leads there.
const char kVictim[] = "/fs/rwdata/victim2";

// Maps each name in kVictim to its contents, so one comparison with kVictimFiles shows any file
// added, removed or rewritten.
std::map<std::string, std::string> VictimFiles()
{
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(kVictim))
        files[name] = ReadFile(std::string(kVictim) + "/" + name);
    return files;
}

// These names are the VIN-less copy, the VIN copy and a replaceable older copy. Any copy or
// removal made through a link would change one.
const std::map<std::string, std::string> kVictimFiles = {
    {"Vaso_ABCD1234.xml", "unit 1"},
    {"Vaso_ABCD1234_1HGCM82633A004352.xml", "unit 2"},
    {"Vaso_ABCD1234_XYZ1.xml", "unit 3"},
};

class InterrogatorLinkTest : public InterrogatorLogTest {
protected:
    void SetUp() override
    {
        InterrogatorLogTest::SetUp();
        lt_test::MakeDirs(kVictim);
        for (const auto& file : kVictimFiles)
            lt_test::WriteFile(std::string(kVictim) + "/" + file.first, file.second);
    }
    static void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
    }
};

// Whatever the stick holds as Tolvanmere, only a folder of its own takes
// the copy: the rest is passed over with one line, and nothing is written
// or removed where it leads.
TEST_F(InterrogatorLinkTest, ATolvanmereThatIsNoFolderOfTheStickIsPassedOverWithALine)
{
    // Each case gives what stands at the Tolvanmere path and the update_path to use; lay_out
    // builds it after SetUp's folder is removed.
    const struct {
        const char* what;
        const char* fixed;  // update_path
        void (*lay_out)();
    } cases[] = {
        {"a link to a unit folder", kFixed, [] { Link(kVictim, kFixed); }},
        {"a link to a folder of the stick", kFixed,
         [] {
             lt_test::MakeDirs("/fs/usb0/other");
             Link("/fs/usb0/other", kFixed);
         }},
        {"a file", kFixed, [] { lt_test::WriteFile(kFixed, "x"); }},
        // /fs/usb0 is a stick mounted in /fs: a folder of another file system.
        {"a folder of another file system", "/fs/usb0", [] {}},
    };
    for (const auto& c : cases) {
        // Every layout runs without and with a VIN, because the two name the copy differently.
        for (const char* vin : {"", kVin}) {
            SCOPED_TRACE(std::string(c.what) + (vin[0] != '\0' ? ", with a VIN" : ", without a VIN"));
            lt_test::ResetUnit();
            SetUp();
            lt_test::RemoveTree(kFixed);
            c.lay_out();
            FormatPath(update_path, sizeof update_path, "%s", c.fixed);
            strcpy(vinNum, vin);
            // Listed before the run, so any entry added to or removed from the stick's top level
            // shows up.
            const std::vector<std::string> stick = ListDir("/fs/usb0");
            PublishInterrogatorLog(kSource);
            EXPECT_EQ(Log(), "The esn is ABCD1234\nThe VIN number is " + std::string(vin) +
                                 "\nTolvanmere is not a folder on the stick, copy skipped\n");
            EXPECT_EQ(VictimFiles(), kVictimFiles);
            EXPECT_EQ(ListDir("/fs/usb0"), stick);
            // In the second case this folder is reached through the link and must stay empty.
            EXPECT_TRUE(ListDir("/fs/usb0/other").empty());
        }
    }
}

// A link in the folder under the copy's own name is left as it is, and so
// are the copies the new one would have replaced; a link under the name of
// a copy the new one replaces goes itself. What either names stays.
TEST_F(InterrogatorLinkTest, ALinkInTheFolderIsNeitherFollowedNorReplaced)
{
    const char kCopy[] = "Vaso_ABCD1234.xml";
    const char kVinCopy[] = "Vaso_ABCD1234_1HGCM82633A004352.xml";
    const char kOlder[] = "Vaso_ABCD1234_XYZ1.xml";
    // Per case: the link's name (its target is the kVictim file of that name), an optional old
    // copy beside it, whether the new copy is stored, and the names left.
    const struct {
        const char* vin;
        const char* link;   // the link's name
        const char* other;  // an old copy beside it, or null
        bool copied;        // whether the new copy is made
        std::vector<std::string> left;
    } cases[] = {
        {"", kCopy, kOlder, false, {kCopy, kOlder}},
        {kVin, kVinCopy, kCopy, false, {kCopy, kVinCopy}},
        {"", kOlder, nullptr, true, {kCopy}},
        {kVin, kCopy, nullptr, true, {kVinCopy}},
    };
    // A link under the new copy's name blocks the copy, which logs the link's mode and keeps every
    // old copy. A link under a name the copy replaces is removed once the copy is stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.vin[0] != '\0' ? ", with a VIN" : ""));
        lt_test::ResetUnit();
        SetUp();
        strcpy(vinNum, c.vin);
        const std::string link = std::string(kFixed) + "/" + c.link;
        Link(std::string(kVictim) + "/" + c.link, link);
        if (c.other != nullptr)
            Keep({c.other});
        PublishInterrogatorLog(kSource);
        // The name the new copy takes: the VIN name when a VIN is set, else the VIN-less one.
        const std::string copy = c.vin[0] != '\0' ? kVinCopy : kCopy;
        EXPECT_EQ(lt_test::Lines(Log()).back(), c.copied ? "The file " + link + " is deleted\n"
                                                         : "File : " + link + ", Mode : 41471 not replaced\n");
        EXPECT_EQ(ListDir(kFixed), c.left);
        if (c.copied)
            EXPECT_EQ(ReadFile(std::string(kFixed) + "/" + copy), kContent);
        else
            EXPECT_EQ(ReadFile(std::string(kFixed) + "/" + c.other), "old " + std::string(c.other));
        EXPECT_EQ(VictimFiles(), kVictimFiles);
    }
}

// The output folder's own copy is not written through a link in the
// folder's place either (the stick swapped mid-run, say).
TEST_F(InterrogatorLinkTest, AnOutputFolderThatIsALinkTakesNoCopy)
{
    // kFolder is a link to the unit folder, so the output copy fails and is logged, while the
    // fixed-folder copy is still made.
    Link(kVictim, kFolder);
    Exchange(Reply(1, kSource));
    EXPECT_NE(Log().find("Failed to copy the files " + std::string(kSource) + " to " + kFolder +
                         "/Interrogator_Log.xml \n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(VictimFiles(), kVictimFiles);
    EXPECT_EQ(ReadFile(std::string(kFixed) + "/Vaso_ABCD1234.xml"), kContent);
}

TEST_F(InterrogatorLogTest, AFullStickEndsTheRun)
{
    // A 2 MiB source; the expected error 28, No space left on device, shows the copy running out
    // of space.
    lt_test::WriteFile(kSource, std::string(2 << 20, 'x'));
    ServicePlayer service("USBUPDT_MID", 4, Reply(1, kSource));
    int thrown = 0;
    // CopyInterrogatorLog throws the error number as an int; catching it here lets the log and the
    // folder be checked.
    try {
        CopyInterrogatorLog(kFolder);
    } catch (int error) {
        thrown = error;
    }
    EXPECT_EQ(thrown, 28);
    const std::vector<std::string> lines = lt_test::Lines(Log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "CopyInterrogatorLog +\n");
    EXPECT_EQ(lines.back(), "Error No = 28, Text = No space left on device\n");
    // No fixed-folder copy is left after the failure.
    EXPECT_TRUE(ListDir(kFixed).empty());
}

}  // namespace
