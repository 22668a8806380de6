// The mirror of the unit's PAS debug log rotation on the stick's keldlogs
// copies, from rotation notifications as the task receives them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collectors/pas_notify.h"
#include "frame/util_log.h"
#include "support/unit_env.h"
#include "tools/autolog.h"

namespace {

using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

// kUnit is the folder every unit path in a notification starts with; kFolder is what the mirror is
// handed, and the logged stick paths show it works in kFolder + "/keldlogs", which is kStick.
const char kUnit[] = "/fs/rwdata/keldlogs";
const char kFolder[] = "/fs/out";
const char kStick[] = "/fs/out/keldlogs";

std::string UnitPath(const std::string& name)
{
    return std::string(kUnit) + "/" + name;
}

std::string StickPath(const std::string& name)
{
    return std::string(kStick) + "/" + name;
}

// A message as the task receives it: sent on a queue of the test and taken
// into a receive buffer.
class Received {
public:
    // The payload goes out on "RotationTestQ" with source "QX_NPPService" and id
    // PAS_DEBUG_LOG_ROTATE, and is read straight back with a receiver that does not block, so the
    // mirror gets the bytes as a queue carried them.
    explicit Received(const std::string& payload)
    {
        EXPECT_EQ(McSendOnce("RotationTestQ", "QX_NPPService", PAS_DEBUG_LOG_ROTATE, payload.data(),
                             static_cast<unsigned>(payload.size())),
                  0);
        McHandle receiver = McOpenReceiverNotBlocked("RotationTestQ");
        char source[kMcSourceSize] = {};
        int id = 0;
        // The receive is expected to succeed at once, since the send just before put the message
        // there; bytes past the payload stay zero, as each message gets a fresh object.
        EXPECT_EQ(McReceive(receiver, source, &id, sizeof buffer_, buffer_), 0);
        McClose(receiver);
    }
    const void* buffer() const { return buffer_; }

private:
    char buffer_[4095] = {};
};

// A RotateLogData record with the two full paths.
std::string Rotation(const std::string& src, const std::string& dest)
{
    // Zeroing the record makes a shorter path end in NUL; a path as long as its field or longer is
    // copied only up to the field's size, with no terminator.
    RotateLogData data = {};
    memcpy(data.src, src.data(), std::min(src.size(), sizeof data.src));
    memcpy(data.dest, dest.data(), std::min(dest.size(), sizeof data.dest));
    // The payload is the struct's raw bytes, exactly sizeof(RotateLogData) long; the refusal cases
    // add a byte, send none or cut it at 256 to see those lengths refused.
    return std::string(reinterpret_cast<const char*>(&data), sizeof data);
}

std::string UnitRotation(const std::string& from, const std::string& to)
{
    return Rotation(UnitPath(from), UnitPath(to));
}

class AutoLogRotationTest : public lt_test::UnitTest {
protected:
    // The renumbering tests rely on what one Mirror call leaves for the next, such as the number
    // the kept backups move up to, so each test starts from ResetAutoLogRun.
    void SetUp() override
    {
        UnitTest::SetUp();
        ResetAutoLogRun();
        lt_test::MakeDirs(kUnit);
        lt_test::MakeDirs(kStick);
        // The log goes to /fs/autolog.log, and the expected logs below are compared with that
        // whole file.
        SetLogFileName("/fs", "autolog.log");
    }

    void Mirror(const std::string& payload)
    {
        Received message(payload);
        // The folder given is kFolder, not kStick: the mirror adds "/keldlogs" itself.
        MirrorPasDebugLogRotation(kFolder, message.buffer());
    }
    static std::string Log() { return ReadFile("/fs/autolog.log"); }
    static void ClearLog() { WriteFile("/fs/autolog.log", ""); }
    // Each backup of the stick with its content.
    static std::vector<std::string> Stick()
    {
        std::vector<std::string> found;
        // The expectations list names in byte order, ".19" before ".2", the order ListDir is
        // relied on to give.
        for (const std::string& name : ListDir(kStick))
            found.push_back(name + ": " + ReadFile(StickPath(name)));
        return found;
    }
};

TEST_F(AutoLogRotationTest, TheLiveLogRotatedToBackupZeroIsCompletedRenamedAndCopiedAnew)
{
    // The stick's copy of the live log stopped short of what the unit wrote
    // before the rotation.
    WriteFile(StickPath("pas_debug.log"), "line 1\n");
    // The unit after its rotation: backup 0 holds all the old live log had, and the live log has
    // started over.
    WriteFile(UnitPath("pas_debug.log.0"), "line 1\nline 2\n");
    WriteFile(UnitPath("pas_debug.log"), "fresh 1\n");
    Mirror(UnitRotation("pas_debug.log", "pas_debug.log.0"));
    // The stick's stale live copy is gone: backup 0 has the unit's two lines and the live copy is
    // the unit's fresh one.
    EXPECT_EQ(Stick(), (std::vector<std::string>{"pas_debug.log: fresh 1\n",
                                                 "pas_debug.log.0: line 1\nline 2\n"}));
    // dptr is the part of dest after the last slash; a successful rename adds no line, so three
    // lines mean nothing failed.
    EXPECT_EQ(Log(),
              "The data.src /fs/rwdata/keldlogs/pas_debug.log\n"
              "The data.dest /fs/rwdata/keldlogs/pas_debug.log.0\n"
              "The dptr pas_debug.log.0\n");
}

TEST_F(AutoLogRotationTest, ANumberedBackupMovesUpByOne)
{
    WriteFile(StickPath("pas_debug.log.2"), "backup 2\n");
    // Only the stick is written here, so the move of backup 2 to 3 is a rename on the stick, not a
    // copy from the unit.
    Mirror(UnitRotation("pas_debug.log.2", "pas_debug.log.3"));
    EXPECT_EQ(Stick(), std::vector<std::string>{"pas_debug.log.3: backup 2\n"});

    ClearLog();
    // The stick has no backup 7, so the rename fails and is logged with both stick paths, space
    // before the newline included.
    Mirror(UnitRotation("pas_debug.log.7", "pas_debug.log.8"));
    EXPECT_EQ(Log(),
              "The data.src /fs/rwdata/keldlogs/pas_debug.log.7\n"
              "The data.dest /fs/rwdata/keldlogs/pas_debug.log.8\n"
              "The dptr pas_debug.log.8\n"
              "Renaming the backup files /fs/out/keldlogs/pas_debug.log.7 to "
              "/fs/out/keldlogs/pas_debug.log.8 failed \n");
}

// Each rotation of backup 18 into 19 makes the unit drop its backup 19; the
// stick keeps it, numbering the kept ones from 20 upwards.
TEST_F(AutoLogRotationTest, BackupsAboveNineteenAreRenumberedWithTheOverflowIndex)
{
    WriteFile(StickPath("pas_debug.log.18"), "a\n");
    WriteFile(StickPath("pas_debug.log.19"), "b\n");
    // The stick's 19 ("b") goes to 20, then 18 ("a") to 19.
    Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));  // index 20 to 21
    WriteFile(StickPath("pas_debug.log.18"), "c\n");
    // 20 to 21, 19 to 20, then the new 18 ("c") to 19.
    Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));  // index 21 to 22
    EXPECT_EQ(Stick(), (std::vector<std::string>{"pas_debug.log.19: c\n", "pas_debug.log.20: a\n",
                                                 "pas_debug.log.21: b\n"}));

    WriteFile(StickPath("pas_debug.log.18"), "d\n");
    ClearLog();
    Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));  // index 22 to 23
    EXPECT_EQ(Stick(), (std::vector<std::string>{"pas_debug.log.19: d\n", "pas_debug.log.20: c\n",
                                                 "pas_debug.log.21: a\n", "pas_debug.log.22: b\n"}));
    // The strcmp line marks dest as backup 19, the case that opens the renumbering; the kept ones
    // then move from the highest down, 21 to 22, 20 to 21, 19 to 20, each after a stat, so no
    // rename lands on a file not yet moved, and the plain move of 18 to 19 after them adds no
    // line.
    EXPECT_EQ(Log(),
              "The data.src /fs/rwdata/keldlogs/pas_debug.log.18\n"
              "The data.dest /fs/rwdata/keldlogs/pas_debug.log.19\n"
              "The dptr pas_debug.log.19\n"
              "The strcmp is successfull\n"
              "stat successful\n"
              "renaming the files /fs/out/keldlogs/pas_debug.log.21   to    "
              "/fs/out/keldlogs/pas_debug.log.22\n"
              "stat successful\n"
              "renaming the files /fs/out/keldlogs/pas_debug.log.20   to    "
              "/fs/out/keldlogs/pas_debug.log.21\n"
              "stat successful\n"
              "renaming the files /fs/out/keldlogs/pas_debug.log.19   to    "
              "/fs/out/keldlogs/pas_debug.log.20\n");

    ClearLog();
    Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));
    const std::vector<std::string> lines = lt_test::Lines(Log());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "renaming the files /fs/out/keldlogs/pas_debug.log.22   to    "
                        "/fs/out/keldlogs/pas_debug.log.23\n");
}

TEST_F(AutoLogRotationTest, AMissingBackupIsReportedAndTheRenumberingGoesOn)
{
    WriteFile(StickPath("pas_debug.log.18"), "a\n");
    std::string err = lt_test::CaptureStderr(
        [this] { Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19")); });
    // Each failure also goes to standard error with its errno text: the stat of the missing backup
    // 19, then the rename tried in spite of it.
    EXPECT_EQ(err, "stat Failed: No such file or directory\nrename error: No such file or directory\n");
    EXPECT_EQ(Log(),
              "The data.src /fs/rwdata/keldlogs/pas_debug.log.18\n"
              "The data.dest /fs/rwdata/keldlogs/pas_debug.log.19\n"
              "The dptr pas_debug.log.19\n"
              "The strcmp is successfull\n"
              "stat failed\n"
              "renaming the files /fs/out/keldlogs/pas_debug.log.19   to    "
              "/fs/out/keldlogs/pas_debug.log.20\n"
              "Renaming the backup files /fs/out/keldlogs/pas_debug.log.19 to "
              "/fs/out/keldlogs/pas_debug.log.20 failed \n");
    EXPECT_EQ(Stick(), std::vector<std::string>{"pas_debug.log.19: a\n"});

    // The index went up all the same.
    ClearLog();
    Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));
    // This call's first rename starts at 20, so the number moved up although the first call's
    // rename failed.
    EXPECT_NE(Log().find("pas_debug.log.20   to    /fs/out/keldlogs/pas_debug.log.21\n"),
              std::string::npos)
        << Log();
}

// A keldlogs folder that is a link leads no rename and no copy of the
// mirror into the folder it names.
TEST_F(AutoLogRotationTest, AKeldlogsFolderThatIsALinkTakesNoRenameAndNoCopy)
{
    const char victim[] = "/fs/rwdata/victim";
    lt_test::MakeDirs(victim);
    for (const char* name : {"pas_debug.log", "pas_debug.log.2", "pas_debug.log.19"})
        WriteFile(std::string(victim) + "/" + name, std::string("unit ") + name);
    lt_test::RemoveTree(kStick);
    ASSERT_EQ(symlink(victim, kStick), 0);
    WriteFile(UnitPath("pas_debug.log"), "fresh\n");
    WriteFile(UnitPath("pas_debug.log.0"), "rotated\n");
    lt_test::CaptureStderr([this] {
        // A numbered move, the renumbering of 19 and the live log with its copies; standard error
        // is captured to keep their error lines out of the output.
        Mirror(UnitRotation("pas_debug.log.2", "pas_debug.log.3"));
        Mirror(UnitRotation("pas_debug.log.18", "pas_debug.log.19"));
        Mirror(UnitRotation("pas_debug.log", "pas_debug.log.0"));
    });
    // Same names, same content: nothing in the folder the link names was renamed or copied over.
    EXPECT_EQ(ListDir(victim),
              (std::vector<std::string>{"pas_debug.log", "pas_debug.log.19", "pas_debug.log.2"}));
    for (const char* name : {"pas_debug.log", "pas_debug.log.2", "pas_debug.log.19"})
        EXPECT_EQ(ReadFile(std::string(victim) + "/" + name), std::string("unit ") + name);
    // One failed rename for backup 2, two for the 18-to-19 notification (19 to 20, then 18 to 19)
    // and one for the live log.
    EXPECT_EQ(lt_test::Count(Log(), "Renaming the backup files "), 4u) << Log();
}

TEST_F(AutoLogRotationTest, NotificationsThatNameOtherFilesAreRefusedWhole)
{
    // Put where src goes, these 256 non-NUL bytes leave src with no terminator.
    const std::string unterminated(256, 'x');
    const std::string valid = UnitRotation("pas_debug.log.2", "pas_debug.log.3");
    const struct {
        const char* name;
        std::string payload;
    } cases[] = {
        {"longer than a record", valid + "x"},
        {"empty", ""},
        {"dest missing", valid.substr(0, 256)},
        {"src not terminated", unterminated + valid.substr(256)},
        {"four digits", UnitRotation("pas_debug.log.1234", "pas_debug.log.3")},
        {"no digits", UnitRotation("pas_debug.log.", "pas_debug.log.3")},
        {"other suffix", UnitRotation("pas_debug.log.2", "pas_debug.logx")},
        {"sign", UnitRotation("pas_debug.log.-2", "pas_debug.log.3")},
        {"other folder", Rotation("/tmp/pas_debug.log.2", UnitPath("pas_debug.log.3"))},
        {"sub-folder", UnitRotation("pas_debug.log.2", "x/pas_debug.log.3")},
        {"dot-dot", UnitRotation("pas_debug.log.2", "pas_debug.log.3/../../../../usb0/y")},
        {"relative", Rotation("rwdata/keldlogs/pas_debug.log.2", UnitPath("pas_debug.log.3"))},
    };
    WriteFile(StickPath("pas_debug.log.2"), "backup 2\n");
    WriteFile(StickPath("pas_debug.log"), "live\n");
    // What a short payload would otherwise borrow from.
    Mirror(UnitRotation("pas_debug.log.5", "pas_debug.log.6"));
    // Each case must log only the refusal, with no dptr line before it, and leave the stick as it
    // was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        Mirror(c.payload);
        EXPECT_EQ(Log(), "Invalid rotation notification\n");
        EXPECT_EQ(Stick(), (std::vector<std::string>{"pas_debug.log: live\n",
                                                     "pas_debug.log.2: backup 2\n"}));
    }
    // The longest number allowed still moves the backup.
    WriteFile(StickPath("pas_debug.log.999"), "backup 999\n");
    // Three digits are accepted, and dest need not be one above src.
    Mirror(UnitRotation("pas_debug.log.999", "pas_debug.log.100"));
    EXPECT_EQ(ReadFile(StickPath("pas_debug.log.100")), "backup 999\n");
}

// A path cut to fit its buffer could name another backup, which the rename
// would replace: the move is left undone.
TEST_F(AutoLogRotationTest, APathThatDoesNotFitIsNotMirrored)
{
    // 227 characters: "<folder>/keldlogs/pas_debug.log.99" just fits, the
    // path of backup 100 is one character too long and, cut, would be the
    // path of backup 10.
    const std::string folder = "/fs/" + std::string(223, 'f');
    const std::string stick = folder + "/keldlogs";
    lt_test::MakeDirs(stick);
    WriteFile(stick + "/pas_debug.log.99", "backup 99\n");
    WriteFile(stick + "/pas_debug.log.10", "backup 10\n");
    Received message(UnitRotation("pas_debug.log.99", "pas_debug.log.100"));
    // Called directly since Mirror always passes kFolder.
    MirrorPasDebugLogRotation(folder.c_str(), message.buffer());
    // Both backups keep their content: the cut path of backup 100 was not used as a rename target.
    EXPECT_EQ(ReadFile(stick + "/pas_debug.log.10"), "backup 10\n");
    EXPECT_EQ(ReadFile(stick + "/pas_debug.log.99"), "backup 99\n");
    const std::vector<std::string> lines = lt_test::Lines(Log());
    // The three header lines, then the refusal and no rename line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "Path too long : " + stick + "/pas_debug.log.100 not mirrored\n");
}

}  // namespace
