/*
 * Tests the repair that brings the stick's copies of pas_debug.log and its numbered backups in
 * line with the unit's folder. HandlePasDebugLogRotation(kOut) renames a stick copy to the name
 * its content now has on the unit, copies what is new or changed, and logs each step between a
 * begin line and an end line, which Log() from TransferTest returns. The fixture creates both
 * folders before each test. Fill writes a name-to-content map into a folder, and Contents reads
 * one back for comparison. The last tests call StartsWith and ScanPasDebugLogs directly.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/pas_repair.h"
#include "support/unit_env.h"
#include "transfer/transfer_env.h"
#include "transfer/watched_calls.h"

namespace {

// A std::map compares by sorted name, so two folders compare equal whatever order ListDir returns
// them in.
typedef std::map<std::string, std::string> Files;  // name to content

using lt_test::kLogPath;
using lt_test::kOut;

const char kUnit[] = "/fs/rwdata/keldlogs";
const char kStick[] = "/fs/usb0/out/rwdata/keldlogs";
// Every run writes these two lines, even when it has nothing to do.
const char kBegin[] = " HandlePasDebugLogRotation +  \n";
const char kEnd[] = " HandlePasDebugLogRotation -  \n";

// Number 0 is the live log and others add ".N", so Backup(10) is "pas_debug.log.10", which sorts
// before "pas_debug.log.9" bytewise.
std::string Backup(int number)
{
    return number == 0 ? "pas_debug.log" : "pas_debug.log." + std::to_string(number);
}

std::string OnStick(const std::string& name)
{
    return std::string(kStick) + "/" + name;
}

// Must match the logged line exactly, including the two spaces before the new name and the
// trailing space.
std::string Renamed(const std::string& from, const std::string& to)
{
    return "Renamed successfully old name: " + OnStick(from) + " new name:  " + OnStick(to) +
           " \n";
}

std::string Copying(const std::string& name)
{
    return "Copying File " + OnStick(name) + " -\n";
}

class PasRepairTest : public lt_test::TransferTest {
protected:
    void SetUp() override
    {
        lt_test::TransferTest::SetUp();
        lt_test::MakeDirs(kUnit);
        lt_test::MakeDirs(kStick);
    }
    static void Fill(const std::string& folder, const Files& files)
    {
        for (const auto& file : files)
            lt_test::WriteFile(folder + "/" + file.first, file.second);
    }
    // Every entry is read, so a leftover parking file or stray copy makes a comparison fail.
    static Files Contents(const std::string& folder)
    {
        Files files;
        for (const std::string& name : lt_test::ListDir(folder))
            files[name] = lt_test::ReadFile(folder + "/" + name);
        return files;
    }
    // Repairs the stick's copies of `unit` and expects the stick to end as a
    // copy of the unit folder.
    static void RepairAndMatch(const Files& stick, const Files& unit)
    {
        Fill(kStick, stick);
        Fill(kUnit, unit);
        HandlePasDebugLogRotation(kOut);
        // Comparing with the unit's map means the stick must hold exactly the unit's files and
        // nothing more.
        EXPECT_EQ(Contents(kStick), unit);
    }
};

TEST_F(PasRepairTest, CopiesInLineWithTheUnitAreLeftAlone)
{
    RepairAndMatch({{Backup(0), "A"}, {Backup(1), "B"}}, {{Backup(0), "A"}, {Backup(1), "B"}});
    // Same names and same contents on both sides give no rename and no copy.
    EXPECT_EQ(Log(), std::string(kBegin) + kEnd);
}

TEST_F(PasRepairTest, ACopyTakesTheNameItsContentNowHasOnTheUnit)
{
    // Backup 4 sorts before backup 5, so its content is found there first;
    // the unit's new backup 4 is copied once the old copy has moved away.
    RepairAndMatch({{Backup(4), "four"}, {Backup(5), "five"}},
                   {{Backup(4), "newer"}, {Backup(5), "four"}});
    EXPECT_EQ(Log(), kBegin + Renamed(Backup(4), Backup(5)) + Copying(Backup(4)) + kEnd);
}

TEST_F(PasRepairTest, ANewBackupIsCopied)
{
    // Backup 1 has no copy on the stick, so it is copied and nothing is renamed.
    RepairAndMatch({{Backup(0), "A"}}, {{Backup(0), "A"}, {Backup(1), "fresh"}});
    EXPECT_EQ(Log(), kBegin + Copying(Backup(1)) + kEnd);
}

TEST_F(PasRepairTest, AStaleCopyIsRemovedAndCopiedAfresh)
{
    // Same name on both sides with different content.
    Fill(kStick, {{Backup(2), "old"}});
    Fill(kUnit, {{Backup(2), "new"}});
    // A copy carrying its source's time would pass for up to date.
    struct stat unit;
    ASSERT_EQ(stat((std::string(kUnit) + "/" + Backup(2)).c_str(), &unit), 0);
    // Index 0 is the access time and index 1 the modification time, and both take the unit file's
    // modification time, so only the content tells the copy is stale.
    const struct timespec times[2] = {unit.st_mtim, unit.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, OnStick(Backup(2)).c_str(), times, 0), 0);

    HandlePasDebugLogRotation(kOut);

    EXPECT_EQ(Contents(kStick), (Files{{Backup(2), "new"}}));
    // The stale copy is replaced with a single Copying line and no Renamed line.
    EXPECT_EQ(Log(), kBegin + Copying(Backup(2)) + kEnd);
}

TEST_F(PasRepairTest, OneRotationStepLosesNoCopy)
{
    // Each stick copy moves up one name (B 1→2, C 2→3, D 3→4), then the unit's new "A" is copied
    // to backup 1. The log lists 1→2 before 2→3 while 2 still holds C, and the contents check
    // proves C survived.
    RepairAndMatch({{Backup(1), "B"}, {Backup(2), "C"}, {Backup(3), "D"}},
                   {{Backup(1), "A"}, {Backup(2), "B"}, {Backup(3), "C"}, {Backup(4), "D"}});
    EXPECT_EQ(Log(), kBegin + Renamed(Backup(1), Backup(2)) + Renamed(Backup(2), Backup(3)) +
                         Renamed(Backup(3), Backup(4)) + Copying(Backup(1)) + kEnd);
}

TEST_F(PasRepairTest, ARotationPastBackupTenPutsEveryCopyUnderItsNewName)
{
    // Backup 10 sorts before backup 9, whose content it now holds: the stale
    // copy under that name is seen before the content is.
    Files stick, unit;
    // The stick holds content n at backup n for 0 to 11, and the unit holds it at n+1, so twelve
    // copies move up one name and only backup 0's new content is copied.
    for (int number = 0; number <= 11; ++number) {
        stick[Backup(number)] = "content " + std::to_string(number);
        unit[Backup(number + 1)] = "content " + std::to_string(number);
    }
    unit[Backup(0)] = "content new";
    RepairAndMatch(stick, unit);
    const std::string log = Log();
    // Only two sample renames are checked, one across the 9/10 sort boundary and the last one,
    // since the full order depends on name sorting.
    EXPECT_NE(log.find(Renamed(Backup(9), Backup(10))), std::string::npos) << log;
    EXPECT_NE(log.find(Renamed(Backup(11), Backup(12))), std::string::npos) << log;
    // find equals rfind only when there is at most one Copying line; the next check proves that
    // line exists and is for backup 0, just before the end line.
    EXPECT_EQ(log.find("Copying File"), log.rfind("Copying File")) << log;
    EXPECT_NE(log.find(Copying(Backup(0)) + kEnd), std::string::npos) << log;
}

TEST_F(PasRepairTest, AContentTwoNamesNeedIsKeptForBoth)
{
    // Two names on the unit with the same (empty) content: the copy already at backup 1 stays
    // there, and backup 2 is copied rather than taken from it.
    RepairAndMatch({{Backup(1), ""}}, {{Backup(1), ""}, {Backup(2), ""}});
    EXPECT_EQ(Log(), kBegin + Copying(Backup(2)) + kEnd);

    // Folders are recreated and the log removed so that the second run's log stands alone.
    lt_test::RemoveTree(kStick);
    lt_test::RemoveTree(kUnit);
    lt_test::MakeDirs(kStick);
    lt_test::MakeDirs(kUnit);
    unlink(kLogPath);
    // One stick copy serves two unit names: it is renamed to backup 2, and backup 3 is copied from
    // the unit.
    RepairAndMatch({{Backup(1), "same"}}, {{Backup(2), "same"}, {Backup(3), "same"}});
    EXPECT_EQ(Log(), kBegin + Renamed(Backup(1), Backup(2)) + Copying(Backup(3)) + kEnd);
}

// The second rename of a move (from the parking name to the new name)
// fails: the copy goes back to its old name, where later scans see it, and
// the unit's file is copied under the new name instead.
TEST_F(PasRepairTest, ACopyThatCannotTakeItsNewNameGoesBackAndTheNameIsCopied)
{
    Fill(kStick, {{Backup(1), "B"}, {Backup(2), "C"}});
    Fill(kUnit, {{Backup(2), "B"}, {Backup(3), "C"}});
    {
        // While `refused` is in scope, a rename onto backup 2 on the stick fails with EIO; the
        // block ends it before the checks.
        lt_test::FailingCall refused("rename", OnStick(Backup(2)), EIO);
        HandlePasDebugLogRotation(kOut);
    }
    EXPECT_EQ(Contents(kStick), (Files{{Backup(1), "B"}, {Backup(2), "B"}, {Backup(3), "C"}}));
    // The failed move returns the copy from its ".moving." parking name to backup 1. Backup 1 then
    // stays because the unit lacks it, 2 still moves to 3, and the unit's backup 2 is copied.
    EXPECT_EQ(Log(), std::string(kBegin) + "Error renaming " + OnStick(Backup(1)) + " to " + OnStick(Backup(2)) +
                         " \nRenamed back " + OnStick(".moving." + Backup(1)) + " to " +
                         OnStick(Backup(1)) + " \n" + Renamed(Backup(2), Backup(3)) +
                         Copying(Backup(2)) + kEnd);
}

TEST_F(PasRepairTest, OtherFilesAreIgnoredAndCopiesTheUnitLacksStay)
{
    // Names that do not start with "pas_debug.log", and the unit's shorter "pas_debug.lo", are not
    // treated as backups. A stick backup the unit lacks is kept.
    Fill(kStick, {{"other.log", "stick"}, {"xpas_debug.log", "stick"}, {Backup(7), "gone"}});
    Fill(kUnit, {{"other.log", "unit"}, {"pas_debug.lo", "unit"}});
    HandlePasDebugLogRotation(kOut);
    EXPECT_EQ(Contents(kStick),
              (Files{{"other.log", "stick"}, {"xpas_debug.log", "stick"}, {Backup(7), "gone"}}));
    EXPECT_EQ(Log(), std::string(kBegin) + kEnd);
}

TEST_F(PasRepairTest, WithoutTheStickFolderEveryCopyFailsOnItsOwn)
{
    // Removing the stick's parent folder makes each copy fail with errno 2, and the failure is
    // reported with the I/O error policy's lines.
    lt_test::RemoveTree("/fs/usb0/out/rwdata");
    Fill(kUnit, {{Backup(0), "A"}});
    HandlePasDebugLogRotation(kOut);
    EXPECT_EQ(Log(), kBegin + Copying(Backup(0)) + "Failed to copy the files " + kUnit + "/" +
                         Backup(0) + " to " + OnStick(Backup(0)) +
                         " \nDebugToolHandleIOError +\n"
                         "Error No = 2, Text = No such file or directory\n"
                         "DebugToolHandleIOError -\n" +
                         kEnd);
}

// The stick's folder reached through a link, at its own name or at a folder
// on the way: the repair renames, removes and copies nothing where the link
// leads, and each copy fails as into a folder that is not there.
TEST_F(PasRepairTest, AStickFolderReachedThroughALinkIsNotRepaired)
{
    // Unit files that would make the repair rename, replace and copy on the stick if it followed
    // the link.
    const Files victim = {{Backup(1), "B"}, {Backup(2), "stale"}, {Backup(3), "C"}};
    Fill(kUnit, {{Backup(2), "B"}, {Backup(3), "C2"}, {Backup(4), "D"}});
    // The link stands either at the keldlogs folder itself or at its parent rwdata.
    for (const char* link : {"/fs/usb0/out/rwdata/keldlogs", "/fs/usb0/out/rwdata"}) {
        SCOPED_TRACE(link);
        lt_test::RemoveTree("/fs/usb0/out/rwdata");
        lt_test::RemoveTree("/fs/rwdata/victim");
        lt_test::MakeDirs("/fs/rwdata/victim/keldlogs");
        Fill("/fs/rwdata/victim/keldlogs", victim);
        lt_test::MakeDirs("/fs/usb0/out/rwdata");
        lt_test::RemoveTree(link);
        // The target is chosen so that the stick path resolves to victim/keldlogs through either
        // link.
        const bool whole = strcmp(link, "/fs/usb0/out/rwdata") == 0;
        ASSERT_EQ(symlink(whole ? "/fs/rwdata/victim" : "/fs/rwdata/victim/keldlogs", link), 0);
        // Removed on each pass so the counts below cover one run only.
        unlink(kLogPath);
        HandlePasDebugLogRotation(kOut);
        EXPECT_EQ(Contents("/fs/rwdata/victim/keldlogs"), victim);
        // One failed copy for each of the three unit files, and the victim folder is unchanged.
        EXPECT_EQ(lt_test::Count(lt_test::ReadFile(kLogPath), "Failed to copy the files "), 3u);
        EXPECT_EQ(lt_test::Count(lt_test::ReadFile(kLogPath), "Renamed"), 0u);
    }
}

TEST_F(PasRepairTest, WithoutTheUnitFolderNothingChanges)
{
    // No unit folder: the stick is left as it is, and only the begin and end lines are logged.
    lt_test::RemoveTree(kUnit);
    Fill(kStick, {{Backup(0), "A"}});
    HandlePasDebugLogRotation(kOut);
    EXPECT_EQ(Contents(kStick), (Files{{Backup(0), "A"}}));
    EXPECT_EQ(Log(), std::string(kBegin) + kEnd);
}

TEST(StartsWith, BytewisePrefix)
{
    struct Case {
        const char* text;
        const char* prefix;
        bool starts;
    };
    // The match is case-sensitive and anchored at the first byte, and an empty prefix matches any
    // text, including the empty one.
    const Case cases[] = {
        {"pas_debug.log", "pas_debug.log", true}, {"pas_debug.log.19", "pas_debug.log", true},
        {"pas_debug.lo", "pas_debug.log", false}, {"PAS_debug.log", "pas_debug.log", false},
        {"xpas_debug.log", "pas_debug.log", false}, {"", "", true},
        {"anything", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWith(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
}

TEST_F(PasRepairTest, ScanTakesTheChecksumOfEachPasDebugLog)
{
    // Equal contents give equal values, and "other" is not scanned.
    Fill(kUnit, {{Backup(0), "abc"}, {Backup(10), ""}, {Backup(2), "abc"}, {"other", "x"}});
    const PasDebugLogMap logs = ScanPasDebugLogs(kUnit);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {Backup(0), 0xCADBBE3Du}, {Backup(10), 0xFFFFFFFFu}, {Backup(2), 0xCADBBE3Du}};
    // Copying into a vector checks the order too: bytewise name order puts backup 10 between 0 and
    // 2.
    const std::vector<std::pair<std::string, uint32_t>> scanned(logs.begin(), logs.end());
    EXPECT_EQ(scanned, expected);
    // A folder that does not exist gives an empty map.
    EXPECT_TRUE(ScanPasDebugLogs("/fs/rwdata/none").empty());
}

}  // namespace
