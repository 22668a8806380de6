// unitsim layout: the simulated unit the demo and the tools' end-to-end
// tests run on.
#include <algorithm>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/unit_env.h"
#include "support/unit_runner.h"

namespace {

using lt_test::ReadFile;
using lt_test::RunInUnit;
using lt_test::RunResult;
using lt_test::UnitFolder;

// What a layout fixes for each entry; size and mtime are kept only for FTW_F entries and are 0
// otherwise.
struct Entry {
    mode_t mode;
    off_t size;
    time_t mtime;
    std::string content;  // of regular files other than the device image
};

// nftw's callback takes no user argument, so Tree hands its map and root length to Record through
// these globals.
std::map<std::string, Entry>* g_tree = nullptr;
size_t g_root_length = 0;

int Record(const char* path, const struct stat* st, int type, struct FTW*)
{
    // Cutting the root's length gives paths like "/dev/hd0"; the root itself becomes "", which
    // Tree removes.
    const std::string relative = std::string(path).substr(g_root_length);
    Entry e = {st->st_mode, type == FTW_F ? st->st_size : 0, type == FTW_F ? st->st_mtime : 0, ""};
    // The device image is left unread and is checked through stat below instead.
    if (type == FTW_F && relative != "/dev/hd0")
        e.content = ReadFile(path);
    (*g_tree)[relative] = e;
    // Returning 0 lets the walk go on.
    return 0;
}

// Every entry below `dir` but its own run files, with what a layout fixes.
std::map<std::string, Entry> Tree(const std::string& dir)
{
    std::map<std::string, Entry> tree;
    g_tree = &tree;
    g_root_length = dir.size();
    // FTW_PHYS reports symbolic links rather than following them; 16 caps the open descriptors.
    nftw(dir.c_str(), Record, 16, FTW_PHYS);
    // rfind from position 0 tests for the "/.run" prefix, dropping the run's own files along with
    // the root entry.
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.rfind("/.run", 0) == 0 || it->first.empty()
                 ? tree.erase(it)
                 : std::next(it);
    return tree;
}

std::vector<std::string> Names(const std::map<std::string, Entry>& tree)
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : tree)
        names.push_back(S_ISDIR(entry.mode) ? name + "/" : name);
    return names;
}

RunResult Layout(const UnitFolder& unit, std::vector<std::string> args)
{
    // Puts the simulator and its "layout" command in front of the caller's arguments.
    args.insert(args.begin(), {lt_test::UnitsimPath(), "layout"});
    return RunInUnit(unit, args);
}

TEST(UnitLayout, LaysOutAWholeUnitTheSameWayEachTime)
{
    UnitFolder first;
    UnitFolder second;
    // The second layout also names a stubs folder, and its tree must still match the first.
    RunResult r = Layout(first, {"/unit", "--usb1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A layout that succeeds prints nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(Layout(second, {"/unit", "--usb1", "--stubs", "/opt/unit/stubs"}).status, 0);

    const std::map<std::string, Entry> tree = Tree(first.dir());
    const std::vector<std::string> expected = {
        "/bin/", "/dev/", "/dev/hd0", "/dev/hd0t177", "/dev/hd0t178", "/fs/", "/fs/images/",
        "/fs/images/a.img", "/fs/images/b.IMG", "/fs/images/c.img.bak", "/fs/images/tamo_cache/",
        "/fs/images/tamo_cache/manifest.xml", "/fs/images/tamo_cache/pkg_0001.bin", "/fs/rwdata/",
        "/fs/rwdata/dumps/", "/fs/rwdata/dumps/audio_mgr.2214.core",
        "/fs/rwdata/dumps/navigation.1187.core.gz", "/fs/rwdata/keldlogs/",
        "/fs/rwdata/keldlogs/archive/", "/fs/rwdata/keldlogs/archive/keld_0001.log",
        "/fs/rwdata/keldlogs/pas_debug.log", "/fs/rwdata/keldlogs/pas_debug.log.0",
        "/fs/rwdata/keldlogs/pas_debug.log.1", "/fs/rwdata/keldlogs/pas_debug.log.2",
        "/fs/rwdata/logs/", "/fs/rwdata/logs/.hidden", "/fs/rwdata/logs/11.log",
        "/fs/rwdata/logs/12.log", "/fs/rwdata/logs/12_nav.log", "/fs/rwdata/logs/media/",
        "/fs/rwdata/logs/media/12.log", "/fs/rwdata/logs/syslog.txt", "/fs/rwdata/params/",
        "/fs/rwdata/params/calibration/", "/fs/rwdata/params/calibration/audio.cal",
        "/fs/rwdata/params/calibration/tuner.cal", "/fs/rwdata/params/vehicle.cfg", "/fs/tmpfs/",
        "/fs/tmpfs/BT/", "/fs/tmpfs/BT/hci_snoop.log", "/fs/tmpfs/btdevicedata.txt",
        "/fs/tmpfs/btdevicelist.txt", "/fs/tmpfs/btpbk", "/fs/tmpfs/btpbk_tmp", "/fs/tmpfs/btsms",
        "/fs/tmpfs/qx_perf.log", "/fs/tmpfs/touch_screen_log.txt", "/fs/usb0/", "/fs/usb1/",
        "/fs/usb1/Tolvanmere/", "/fs/usb1/autoinstall.lst", "/tmp/", "/tmp/CheckSystemResources",
        "/tmp/audioarbitration_viewer", "/tmp/bt_cmn.log", "/tmp/errorlog.txt", "/tmp/osapi.log",
        "/tmp/slog.log", "/tmp/util_config.xml"};
    EXPECT_EQ(Names(tree), expected);

    const std::map<std::string, Entry> again = Tree(second.dir());
    // Asserted so that the at() lookups below find every name.
    ASSERT_EQ(Names(again), expected);
    for (const auto& [name, entry] : tree) {
        SCOPED_TRACE(name);
        const Entry& other = again.at(name);
        EXPECT_EQ(entry.mode, other.mode);
        EXPECT_EQ(entry.size, other.size);
        EXPECT_EQ(entry.mtime, other.mtime);
        EXPECT_TRUE(entry.content == other.content);
        // Every non-directory in both trees carries the same fixed mtime.
        if (!S_ISDIR(entry.mode)) {
            EXPECT_EQ(entry.mtime, 1768465800);  // 2026-01-15 08:30:00 UTC
        }
    }
    // The stub program keeps its executable bits.
    EXPECT_EQ(tree.at("/tmp/CheckSystemResources").mode & 0777, 0755u);
    EXPECT_EQ(tree.at("/tmp/CheckSystemResources").content,
              ReadFile(std::string(LT_PROJECT_DIR) + "/tests/stubs/CheckSystemResources"));
    // The compressed dump begins with the gzip magic bytes.
    EXPECT_EQ(ReadFile(first.Path("/fs/rwdata/dumps/navigation.1187.core.gz")).substr(0, 2), "\x1f\x8b");
    // 32 MiB of device, of which only the regions written take space.
    struct stat device;
    ASSERT_EQ(stat(first.Path("/dev/hd0").c_str(), &device), 0);
    EXPECT_EQ(device.st_size, 32 << 20);
    // st_blocks counts 512-byte units, so under 2 MiB is allocated for a 32 MiB file: the device
    // is sparse.
    EXPECT_LT(device.st_blocks * 512, 2 << 20);
}

TEST(UnitLayout, WrongUsageAndFailuresAreRefused)
{
    UnitFolder unit;
    // Inside the sandbox the root's fs/ and tmp/ are the unit's, but a
    // layout there is refused all the same.
    RunResult root = Layout(unit, {"/"});
    // A refused layout exits with 1 and creates none of the unit's files.
    EXPECT_EQ(root.status, 1);
    EXPECT_EQ(root.err, "unitsim: layout: refusing the root folder\n");
    EXPECT_FALSE(lt_test::Exists(unit.Path("/tmp/util_config.xml")));
    EXPECT_FALSE(lt_test::Exists(unit.Path("/fs/rwdata")));
    EXPECT_FALSE(lt_test::Exists(unit.Path("/dev/hd0")));

    // No arguments, no DIR, --stubs with no folder and an unknown option each exit with 2 and
    // print the usage text.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"--usb1"}, {"/unit", "--stubs"}, {"/unit", "--bogus"}}) {
        SCOPED_TRACE(::testing::PrintToString(wrong));
        RunResult r = Layout(unit, wrong);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("unitsim layout DIR [--stubs FOLDER] [--usb1]"), std::string::npos);
    }
    // The programs are copied first: a wrong folder leaves no half unit.
    RunResult missing = Layout(unit, {"/unit", "--stubs", "/nowhere"});
    // A stubs folder lacking a program fails with status 1, naming the missing path, before any
    // config file is written.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "unitsim: layout: /nowhere/audioarbitration_viewer: No such file or directory\n");
    EXPECT_FALSE(lt_test::Exists(unit.Path("/tmp/util_config.xml")));
}

}  // namespace
