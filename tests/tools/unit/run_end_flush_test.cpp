// A run's last files are on the device before its closing line: one flush of
// the stick after everything the run wrote but that line.
#include <map>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "played_services.h"
#include "support/unit_env.h"
#include "tools/tools.h"
#include "transfer/watched_calls.h"

namespace {

using lt_test::ReadFile;

typedef std::map<std::string, std::string> Files;  // path to content

// Every file below `folder` with its content.
void AddTree(const std::string& folder, Files& files)
{
    // Recurses into directories and reads every other entry whole; an entry that cannot be stat'ed
    // is left out. Keys are full paths, so two trees compare equal only when every path and every
    // content matches.
    for (const std::string& name : lt_test::ListDir(folder)) {
        const std::string path = folder + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            AddTree(path, files);
        else
            files[path] = ReadFile(path);
    }
}

Files Tree(const std::string& folder)
{
    Files files;
    AddTree(folder, files);
    return files;
}

// One tool that runs once and ends with a closing line.
struct OneShotTool {
    const char* name;
    int (*entry)(CmdLineParam*);
    const char* log;  // the utility log's file name, or null for standard output
    const char* closing;
};

class RunEndFlushTest : public lt_test::UnitTest {};

TEST_F(RunEndFlushTest, EveryOneShotToolFlushesItsStickRightBeforeItsClosingLine)
{
    const OneShotTool tools[] = {
        {"paramlog", ParamLog, nullptr, "-1 = ParamLog() -\n"},
        {"interlog", InterrogatorLog, "logtrawler.Interlog_utility.log", "InterrogatorLog() -\n"},
        {"fastdevlog", FastDevLog, "logtrawler.fastdev.log", "FastDevLog() -\n"},
        {"fulldevlog", FullDevLog, "logtrawler.fulldev.log", "FullDevLog() -\n"},
    };
    for (const OneShotTool& tool : tools) {
        SCOPED_TRACE(tool.name);
        // Each tool starts from a reset unit, so nothing one tool wrote is seen by the next.
        lt_test::ResetUnit();
        lt_test::MakeDirs("/fs/out/Tolvanmere");
        lt_test::MakeDirs("/fs/rwdata/params");
        lt_test::WriteFile("/fs/rwdata/params/vehicle.cfg", "model=sim\n");
        const std::string entry = "<copyfile>/fs/rwdata/params/vehicle.cfg</copyfile>";
        // The config gives paramlog, fastdevlog and fulldevlog the same file to copy; interlog
        // gets no entry.
        lt_test::WriteFile("/tmp/util_config.xml",
                           "<utilconfig><paramlog>" + entry + "</paramlog><fastdevlog>" + entry +
                               "</fastdevlog><fulldevlog>" + entry + "</fulldevlog></utilconfig>\n");
        lt_test::PlayedServices services;
        Files at_flush;
        int flushes = 0;
        // The hook counts flushes and snapshots /fs/out at each one, so at_flush holds the tree as
        // the last flush saw it.
        lt_test::FlushHook hook([&] {
            ++flushes;
            at_flush = Tree("/fs/out");
        });
        char* argv[] = {const_cast<char*>(tool.name), const_cast<char*>("/fs/out"), nullptr};
        CmdLineParam cursor(2, argv);
        const std::string out = lt_test::CaptureStdout([&] { tool.entry(&cursor); });

        // Exactly one flush per run.
        EXPECT_EQ(flushes, 1);
        Files after = Tree("/fs/out");
        ASSERT_GT(after.size(), 1u);  // more than the log or the dump alone
        // Removing the closing line from the log leaves what was there before it. That must equal
        // the snapshot, so everything except the closing line was written before the flush and
        // nothing after it.
        if (tool.log != nullptr) {
            const std::string log = std::string(g_usboutputpath) + "/" + tool.log;
            EXPECT_TRUE(lt_test::EndsWith(after[log], tool.closing));
            after[log].resize(after[log].size() - strlen(tool.closing));
        } else {
            // paramlog writes its lines to standard output, so only its closing line is checked
            // there and the tree is compared whole.
            EXPECT_TRUE(lt_test::EndsWith(out, tool.closing)) << out;
        }
        EXPECT_EQ(at_flush, after);
    }
}

}  // namespace
