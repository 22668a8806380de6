// The one-shot tools end to end on a FAT32 stick (scripts/unit-sandbox
// --stick-fat), over a unit laid out by the simulator, which plays the
// unit's services.
// Skipped, with the reason, where no FAT stick can be mounted.
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "dev_log_unit.h"
#include "record/record_format.h"
#include "support/record_check.h"

namespace {

using lt_test::EndsWith;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::RunOptions;
using lt_test::RunResult;

constexpr char kStickBytes[] = "33554432";

class FatToolsTest : public lt_test::DevLogUnitTest {
protected:
    void SetUp() override
    {
        const std::string why = lt_test::FatStickUnavailable();
        if (!why.empty())
            GTEST_SKIP() << "no FAT stick here: " << why;
        DevLogUnitTest::SetUp();
    }

    // A run on the FAT stick, its content copied to `out` afterwards.
    RunOptions OnFat(const std::string& out) const
    {
        RunOptions options = InUnit();
        options.stick_fat = kStickBytes;
        options.stick_out = out;
        return options;
    }

    // The files of one output folder but `log` and the two files of the
    // record that hold times (run.json, index.html), each as "<name> <size>".
    static std::vector<std::string> Sizes(const std::string& folder, const char* log)
    {
        std::vector<std::string> sizes;
        for (const std::string& name : ListDir(folder)) {
            if ((log != nullptr && name == log) || name == kRecordFile || name == kIndexPageFile)
                continue;
            struct stat status;
            stat((folder + "/" + name).c_str(), &status);
            sizes.push_back(name + (S_ISDIR(status.st_mode) ? "/" : " " + std::to_string(status.st_size)));
        }
        return sizes;
    }
};

struct OneShotTool {
    const char* name;
    const char* log;  // null: the log goes to standard output
    const char* closing;
};

// Each one-shot tool writes onto a FAT stick what it writes onto the unit's
// plain stick, and ends with status 0. The stand-in (fusefat) cannot append
// to a file once it is closed, so the utility log, one open and one append
// per message, keeps only its first message there (the later appends fail with
// EPERM, which the log reports on standard error); the unit's FAT keeps
// every line.
TEST_F(FatToolsTest, EachOneShotToolRunsToItsEndOnAFatStick)
{
    const OneShotTool tools[] = {
        {"paramlog", nullptr, "-1 = ParamLog() -\n"},
        {"interlog", "logtrawler.Interlog_utility.log", "InterrogatorLog() -\n"},
        {"fastdevlog", "logtrawler.fastdev.log", "FastDevLog() -\n"},
        {"fulldevlog", "logtrawler.fulldev.log", "FullDevLog() -\n"},
    };
    for (const OneShotTool& tool : tools) {
        SCOPED_TRACE(tool.name);
        const std::string fat = unit_.Path(std::string("/fat-") + tool.name);
        RunResult r = Run({tool.name, "/fs/usb0"}, OnFat(fat));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string name = OutputFolder(fat, tool.name);
        ASSERT_NE(name, "") << r.out << r.err;
        RunResult plain = Run({tool.name, "/fs/usb0"});
        EXPECT_EQ(plain.status, 0) << plain.err;
        if (tool.log != nullptr) {
            // The first message only: the start of the plain stick's log.
            const std::string whole = ReadFile(Folder(tool.name) + "/" + tool.log);
            const std::string kept = ReadFile(fat + "/" + name + "/" + tool.log);
            EXPECT_FALSE(kept.empty());
            EXPECT_LT(kept.size(), whole.size());
            EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << kept;
            EXPECT_NE(r.err.find("Util Log write failed: Operation not permitted"), std::string::npos);
        } else {
            EXPECT_TRUE(EndsWith(r.out, tool.closing)) << r.out;
        }
        // The logs differ in their time stamps.
        EXPECT_EQ(Sizes(fat + "/" + name, tool.log), Sizes(Folder(tool.name), tool.log));
        EXPECT_EQ(lt_test::ManifestFailures(fat + "/" + name), "");
        lt_test::RemoveTree(Folder(tool.name));
    }
}

}  // namespace
