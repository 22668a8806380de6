// One run folder: untouched, ended each way, and changed after the run.
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "verify/folder_tree.h"
#include "verify/verify_fixture.h"

namespace lt_test {
namespace {

using RunFolderTest = VerifyTest;

TEST_F(RunFolderTest, AnUntouchedFolderOfEachToolIsIntactAndSha256sumAgrees)
{
    // Autolog is given "stopped by signal" as its ending, which still counts as OK.
    for (const std::string tool : {"paramlog", "interlog", "fastdevlog", "fulldevlog", "autolog"}) {
        SCOPED_TRACE(tool);
        const std::string name = tool + "_20261213101010";
        MadeRun run(Host(name), tool, tool == "autolog" ? "stopped by signal" : "completed");
        run.Seal();
        // sha256sum itself accepts the manifest; "0" is its exit status as echoed.
        EXPECT_EQ(CommandOutput("cd '" + run.dir() + "' && sha256sum --quiet -c MANIFEST.sha256 2>&1; echo $?"), "0\n");

        // paramlog writes no log of its own, so its folder holds five files where the others hold
        // six.
        const int files = tool == "paramlog" ? 5 : 6;
        const RunResult result = Verify({Stick(name)});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "OK         " + Stick(name) + ": " + tool + ", " + run.record()["ending"].get<std::string>() +
                                  "; " + Counts(files, 0, 0, 0, 0) + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// Names that break lines, steer the terminal or are no UTF-8 are written to
// the manifest the way sha256sum writes them, read back whole, and shown
// escaped in every line.
TEST_F(RunFolderTest, HostileNamesAreReadBackWholeAndShownEscaped)
{
    // Each name is one that would break a line, steer a terminal or fail as UTF-8, and the last
    // one sits in a subfolder.
    MadeRun run(Host(kFastFolder), "fastdevlog", "completed");
    const std::vector<std::pair<std::string, std::string>> names = {
        {"line\nfeed", "line\\nfeed"},
        {"back\\slash", "back\\\\slash"},
        {"esc\x1b[2Jape", "esc\\x1b[2Jape"},
        {"raw\xff\xfe", "raw\\xff\\xfe"},
        {"logs/c1\xc2\x9b" "31m", "logs/c1\\xc2\\x9b31m"},
    };
    for (const auto& name : names)
        run.Add(name.first, "x");
    run.Seal();
    // The manifest is written the way sha256sum writes such names, so it checks them itself.
    EXPECT_EQ(CommandOutput("cd '" + run.dir() + "' && sha256sum --quiet -c MANIFEST.sha256 2>&1; echo $?"), "0\n");
    EXPECT_EQ(Verify({Stick(kFastFolder)}).status, 0);

    // Every hostile file is changed, so each one gets its own "altered" line.
    for (const auto& name : names)
        WriteFile(run.dir() + "/" + name.first, "changed");
    const RunResult result = Verify({"--verbose", Stick(kFastFolder)});
    EXPECT_EQ(result.status, 1);
    for (const auto& name : names)
        EXPECT_NE(result.out.find("\n  altered: " + name.second + " ("), std::string::npos) << name.second;
    // The header plus one line per name; a line feed shown raw would add a line.
    EXPECT_EQ(Lines(result.out).size(), 1 + names.size());
    // Neither the escape byte nor the two-byte C1 control reaches the output.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.out.find("\xc2\x9b"), std::string::npos);
}

struct EndingCase {
    std::string tool, ending;
    // The live log and logs/a.log keep their recorded bytes as a prefix.
    bool grow;  // the live log and a mirrored log grew after the record
    int status;
    std::string line;
};

// OK needs "completed" or "stopped by signal"; every other ending is INCOMPLETE, whatever the
// files show.
TEST_F(RunFolderTest, EachEndingGivesItsStatus)
{
    const std::vector<EndingCase> cases = {
        {"fastdevlog", "completed", false, 0, "OK         %s: fastdevlog, completed; " + Counts(6, 0, 0, 0, 0)},
        {"paramlog", "completed", false, 0, "OK         %s: paramlog, completed; " + Counts(5, 0, 0, 0, 0)},
        {"autolog", "stopped by signal", false, 0, "OK         %s: autolog, stopped by signal; " + Counts(6, 0, 0, 0, 0)},
        {"autolog", "running", true, 2, "INCOMPLETE %s: autolog, running; " + Counts(4, 2, 0, 0, 0)},
        {"autolog", "stick pulled", false, 2, "INCOMPLETE %s: autolog, stick pulled; " + Counts(6, 0, 0, 0, 0)},
        {"fastdevlog", "stopped by signal", false, 2,
         "INCOMPLETE %s: fastdevlog, stopped by signal; " + Counts(6, 0, 0, 0, 0)},
        {"fulldevlog", "stick full", false, 2, "INCOMPLETE %s: fulldevlog, stick full; " + Counts(6, 0, 0, 0, 0)},
        {"interlog", "abnormal", false, 2, "INCOMPLETE %s: interlog, abnormal; " + Counts(6, 0, 0, 0, 0)},
        // Only a record of a running autolog lets a file grow.
        {"autolog", "stopped by signal", true, 1, "ALTERED    %s: autolog, stopped by signal; " + Counts(4, 0, 2, 0, 0)},
    };
    int number = 0;
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.tool + ", " + c.ending);
        // A one-digit suffix from 0 to 8 gives each case its own folder.
        const std::string name = c.tool + "_2026121310101" + std::to_string(number++);
        MadeRun run(Host(name), c.tool, c.ending);
        run.Seal();
        if (c.grow) {
            // The recorded 5000 bytes stay first and 8 are appended, so the file has grown rather
            // than changed.
            WriteFile(run.dir() + "/logs/a.log", std::string(5000, 'a') + "appended");
            // The same log text as the constructor writes, with "more\n" after it.
            WriteFile(run.dir() + "/" + LogFileOf(c.tool), "FastDevLog() +\nCopying df 20261213101010 +\nmore\n");
        }
        const RunResult result = Verify({Stick(name)});
        EXPECT_EQ(result.status, c.status);
        std::string line = c.line;
        // %s stands for the folder as the unit sees it.
        line.replace(line.find("%s"), 2, Stick(name));
        EXPECT_EQ(result.out, line + "\n");
    }
}

TEST_F(RunFolderTest, AGrownFileIsShownWithItsSizesAndAChangedBeginningIsAnAlteration)
{
    MadeRun run(Host("autolog_20261213101010"), "autolog", "running");
    run.Seal();
    WriteFile(run.dir() + "/logs/a.log", std::string(5000, 'a') + "appended");
    // "B\nappended" is 10 bytes, longer than "b\n", but its first byte differs, so it is altered
    // rather than grown.
    WriteFile(run.dir() + "/logs/sub/b.log", "B\nappended");  // longer, but its beginning changed

    const RunResult result = Verify({"-v", Stick("autolog_20261213101010")});
    EXPECT_EQ(result.status, 2);
    // 5000 recorded bytes plus the 8 of "appended" give 5008.
    EXPECT_EQ(result.out, "INCOMPLETE " + Stick("autolog_20261213101010") + ": autolog, running; " +
                              Counts(4, 1, 1, 0, 0) +
                              "\n"
                              "  grown: logs/a.log (5000 bytes recorded, 5008 bytes now)\n"
                              "  altered: logs/sub/b.log (its SHA-256 is not the manifest's; 10 bytes)\n");
}

TEST_F(RunFolderTest, AFolderWithoutAManifestIsAnIncompleteRun)
{
    // Sealed and then stripped of its manifest, so run.json still gives its tool and ending.
    MadeRun sealed(Host(kFastFolder), "fastdevlog", "completed");
    sealed.Seal();
    unlink((sealed.dir() + "/MANIFEST.sha256").c_str());
    // Never sealed, so there is neither run.json nor a manifest, and its five files are all
    // unlisted.
    MadeRun cut_short(Host("fulldevlog_20261213101010"), "fulldevlog", "completed");  // ended before its record

    // Both folders are checked in one call and shown in argument order; the worst of them sets the
    // status.
    const RunResult result = Verify({Stick(kFastFolder), Stick("fulldevlog_20261213101010")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "INCOMPLETE " + Stick(kFastFolder) + ": fastdevlog, completed, no manifest; " +
                              Counts(0, 0, 0, 0, 6) +
                              "\n"
                              "  no MANIFEST.sha256: the run did not end in order\n"
                              "INCOMPLETE " + Stick("fulldevlog_20261213101010") +
                              ": tool unknown, ending unknown, no manifest; " + Counts(0, 0, 0, 0, 5) +
                              "\n"
                              "  no MANIFEST.sha256: the run did not end in order\n"
                              "  no run.json\n");
}

struct ChangeCase {
    std::string what;
    std::function<void(const std::string& dir, const std::string& unit)> change;
    std::string counts;
    // The placeholder %d in a line stands for run.json's size as it is after the change.
    std::vector<std::string> lines;  // the --verbose lines, in order
};

void Link(const std::string& target, const std::string& path)
{
    // ASSERT_EQ is allowed here because the helper returns void; a failure ends only this helper.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Each change after the run is named; nothing outside the folder is ever
// taken for what the folder should hold, even where a link leads to the
// very bytes the run wrote; nothing blocks; and nothing is written.
TEST_F(RunFolderTest, AChangeAfterTheRunIsNamedAndNothingOutsideTheFolderIsFollowed)
{
    // The bytes of logs/a.log as the run wrote them, so a link to a copy leads to identical
    // content.
    const std::string a(5000, 'a');
    // Names the folder reached by "deep" and kMaxTreeDepth "/d" components under it, where the
    // walk stops.
    std::string too_deep = "  folder deep";
    for (int level = 0; level < kMaxTreeDepth; ++level)
        too_deep += "/d";
    too_deep += " lies deeper than 128 levels; not walked";
    const std::vector<ChangeCase> cases = {
        {"altered", [](const std::string& dir, const std::string&) { WriteFile(dir + "/logs/a.log", "abc"); },
         Counts(5, 0, 1, 0, 0), {"  altered: logs/a.log (its SHA-256 is not the manifest's; 3 bytes)"}},
        {"removed", [](const std::string& dir, const std::string&) { RemoveTree(dir + "/logs/sub/b.log"); },
         Counts(5, 0, 0, 1, 0), {"  missing: logs/sub/b.log (not there)"}},
        {"added", [](const std::string& dir, const std::string&) { WriteFile(dir + "/logs/extra.txt", ""); },
         Counts(6, 0, 0, 0, 1), {"  not in the record: logs/extra.txt"}},
        {"record altered",
         [](const std::string& dir, const std::string&) {
             std::string text = ReadFile(dir + "/run.json");
             // Changing the version string changes run.json's bytes, so its digest no longer
             // matches the manifest.
             text.replace(text.find("1.1.0"), 5, "1.1.1");
             WriteFile(dir + "/run.json", text);
         },
         Counts(5, 0, 1, 0, 0), {"  altered: run.json (its SHA-256 is not the manifest's; %d bytes)"}},
        {"file swapped for a link out of the folder",
         [a](const std::string& dir, const std::string& unit) {
             WriteFile(unit + "/outside", a);
             RemoveTree(dir + "/logs/a.log");
             // The link target is the unit's view of the outside file, whose bytes equal
             // logs/a.log; it is still missing.
             Link("/unit/outside", dir + "/logs/a.log");
         },
         Counts(5, 0, 0, 1, 0), {"  missing: logs/a.log (a symbolic link, not followed)"}},
        {"folder swapped for a link out of the folder",
         [](const std::string& dir, const std::string& unit) {
             MakeDirs(unit + "/outside_sub");
             WriteFile(unit + "/outside_sub/b.log", "b\n");
             RemoveTree(dir + "/logs/sub");
             // b.log behind the linked folder counts as missing, and the link itself counts as not
             // in the record.
             Link("/unit/outside_sub", dir + "/logs/sub");
         },
         Counts(5, 0, 0, 1, 1),
         {"  missing: logs/sub/b.log (reached through a symbolic link, not followed)",
          "  not in the record: logs/sub (a symbolic link)"}},
        {"file swapped for a FIFO",
         [](const std::string& dir, const std::string&) {
             RemoveTree(dir + "/df.txt");
             // Opening a FIFO to read it could block; it is named by type and counted as missing.
             ASSERT_EQ(mkfifo((dir + "/df.txt").c_str(), 0644), 0);
         },
         Counts(5, 0, 0, 1, 0), {"  missing: df.txt (a FIFO, not a regular file)"}},
        {"FIFO and link added",
         [](const std::string& dir, const std::string&) {
             ASSERT_EQ(mkfifo((dir + "/logs/pipe").c_str(), 0644), 0);
             // A link to a system folder is listed as not in the record and never walked.
             Link("/etc", dir + "/etc");
         },
         Counts(6, 0, 0, 0, 2), {"  not in the record: etc (a symbolic link)", "  not in the record: logs/pipe (a FIFO)"}},
        {"folder too deep to walk",
         [](const std::string& dir, const std::string&) {
             std::string deep = dir + "/deep";
             // 130 levels under "deep", past where the walk stops, so the file there is never
             // counted and the counts stay at 6 intact.
             for (int i = 0; i < 130; ++i)
                 deep += "/d";
             MakeDirs(deep);
             WriteFile(deep + "/file", "x");
         },
         Counts(6, 0, 0, 0, 0), {too_deep}},
    };
    int number = 0;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The suffix wraps at 10, and RemoveTree clears any folder an earlier case left under that
        // name.
        const std::string name = "fastdevlog_2026121310101" + std::to_string(number++ % 10);
        RemoveTree(Host(name));
        MadeRun run(Host(name), "fastdevlog", "completed");
        run.Seal();
        // The change gets the run folder and the unit's root, where files outside the folder are
        // placed.
        c.change(run.dir(), unit_.dir());
        // Taken after the change and before the check, so comparing it afterwards shows that the
        // verifier wrote nothing, not even a time.
        const std::string before = TreeState(unit_.dir());


        const RunResult result = Verify({"--verbose", Stick(name)});
        EXPECT_EQ(result.status, 1);
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 1 + c.lines.size()) << result.out;
        EXPECT_EQ(lines[0], "ALTERED    " + Stick(name) + ": fastdevlog, completed; " + c.counts + "\n");
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::string expected = c.lines[i];
            if (expected.find("%d") != std::string::npos)
                expected.replace(expected.find("%d"), 2, std::to_string(ReadFile(run.dir() + "/run.json").size()));
            EXPECT_EQ(lines[1 + i], expected + "\n");
        }
        EXPECT_EQ(TreeState(unit_.dir()), before);
    }
}

}  // namespace
}  // namespace lt_test
