// A stick's root, several FOLDERs, the JSON report and the command line.
#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "record/record_format.h"
#include "verify/shown_name.h"
#include "verify/verify_fixture.h"

namespace lt_test {
namespace {

using StickTest = VerifyTest;

// A stick as the engineer brings it back: runs of several tools, one of
// them changed, one ended by a pulled stick, the update folders beside
// them, a renamed run folder, and a link named like a run folder that
// leads to a whole run elsewhere.
void LayOutStick(const UnitFolder& unit, const std::string& stick)
{
    // The five runs sort by byte as autolog, fastdevlog, fulldevlog, "interlog from the car\n" and
    // paramlog, which is the order the report lines must come in.
    MadeRun(stick + "/fastdevlog_20261213101010", "fastdevlog", "completed").Seal();
    MadeRun changed(stick + "/fulldevlog_20261213101512", "fulldevlog", "completed");
    changed.Seal();
    // A file added after sealing leaves the six recorded files intact and counts as one not in the
    // record, which makes this run ALTERED.
    WriteFile(changed.dir() + "/notes.txt", "mine");
    MadeRun(stick + "/autolog_20261213102000", "autolog", "stick pulled").Seal();
    // A newline in a folder name is shown as the two characters \n in the report line.
    MadeRun(stick + "/interlog from the car\n", "interlog", "completed").Seal();
    MadeRun(unit.dir() + "/elsewhere", "paramlog", "completed").Seal();
    // The link has a run folder's name and leads to a whole run, but it is reported as a link that
    // is not followed, with no tool, ending, manifest or counted files.
    ASSERT_EQ(symlink("/unit/elsewhere", (stick + "/paramlog_20261213103000").c_str()), 0);
    // The update folders and autoinstall.lst are not run folders, so they get no line.
    MakeDirs(stick + "/Tolvanmere");
    WriteFile(stick + "/Tolvanmere/Interrogator_Log.xml", "<log/>");
    WriteFile(stick + "/autoinstall.lst", "");
}

TEST_F(StickTest, AStickRootHasEachRunFolderCheckedInNameOrder)
{
    LayOutStick(unit_, Host(""));
    const RunResult result = Verify({"/fs/usb0"});
    // The status is the highest of the folders' statuses: two INCOMPLETE runs give 2, even though
    // the others are 0 or 1.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "INCOMPLETE /fs/usb0/autolog_20261213102000: autolog, stick pulled; " + Counts(6, 0, 0, 0, 0) + "\n" +
              "OK         /fs/usb0/fastdevlog_20261213101010: fastdevlog, completed; " + Counts(6, 0, 0, 0, 0) + "\n" +
              "ALTERED    /fs/usb0/fulldevlog_20261213101512: fulldevlog, completed; " + Counts(6, 0, 0, 0, 1) + "\n" +
              "OK         /fs/usb0/interlog from the car\\n: interlog, completed; " + Counts(6, 0, 0, 0, 0) + "\n" +
              "INCOMPLETE /fs/usb0/paramlog_20261213103000: tool unknown, ending unknown, no manifest; " +
              Counts(0, 0, 0, 0, 0) + "\n" +
              "  a symbolic link, not a folder; not followed\n");
}

TEST_F(StickTest, EachFolderNamedIsCheckedAndTheHighestStatusWins)
{
    MadeRun(Host(kFastFolder), "fastdevlog", "completed").Seal();
    MadeRun changed(Host("fulldevlog_20261213101512"), "fulldevlog", "completed");
    changed.Seal();
    // Removing DPS after sealing leaves the run with missing files, which gives status 1; a
    // trailing slash on a FOLDER is accepted.
    RemoveTree(changed.dir() + "/DPS");
    MakeDirs(Host("empty"));

    RunResult result = Verify({Stick(kFastFolder), Stick("fulldevlog_20261213101512") + "/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out).size(), 2u) << result.out;

    // A named folder with no run folder in it adds a NO RUN line and raises the status to 2.
    result = Verify({Stick(kFastFolder), Stick("empty")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Lines(result.out).back(), "NO RUN     /fs/usb0/empty: no run folder in it\n");

    // A FOLDER that does not exist gives status 3 and a message on standard error, but the
    // existing folder is still reported on its own line.
    result = Verify({Stick("fulldevlog_20261213101512"), "/fs/usb0/none"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(Lines(result.out).size(), 1u) << result.out;
    EXPECT_EQ(result.err, "logtrawler-verify: /fs/usb0/none: No such file or directory\n");
}

// The JSON document says what the lines say, with every path's exact bytes.
TEST_F(StickTest, TheJsonReportMatchesTheLines)
{
    LayOutStick(unit_, Host(""));
    MadeRun odd(Host("odd"), "fastdevlog", "completed");
    odd.Seal();
    WriteFile(odd.dir() + "/logs/a.log", "changed");
    // The byte 0xFF is not valid UTF-8, yet the JSON must still give back the path's exact bytes,
    // while the text line shows ShownName's form of it.
    ASSERT_EQ(rename(odd.dir().c_str(), Host("odd\xff").c_str()), 0);
    const RunResult text = Verify({"--verbose", "/fs/usb0"});
    // --verbose is passed in both runs, so both include the file detail; the text and JSON runs
    // must end with the same status.
    const RunResult json = Verify({"--json", "--verbose", "/fs/usb0"});
    EXPECT_EQ(json.status, text.status);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["status"], text.status);

    // Groups are: 1 the status word, 2 the shown path, 3 the tool, 4 the ending, 5 the optional no
    // manifest, and 6 to 10 the five counts.
    const std::regex line_form(
        "(OK|ALTERED|INCOMPLETE) +(.*): ([^,]*), ([^,;]*)(, no manifest)?; (\\d+) intact, (\\d+) grown, "
        "(\\d+) altered, (\\d+) missing, (\\d+) not in the record\n");
    size_t folder = 0;
    for (const std::string& line : Lines(text.out)) {
        std::smatch m;
        // Lines that start with two spaces are detail for the folder line above them and have no
        // JSON entry of their own.
        if (line.rfind("  ", 0) == 0)
            continue;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        ASSERT_LT(folder, doc["folders"].size());
        const nlohmann::json& f = doc["folders"][folder++];
        std::string path;
        ASSERT_TRUE(PathFromJson(f, &path));
        EXPECT_EQ(ShownName(path), m[2].str());
        EXPECT_EQ(f["status"], m[1] == "OK" ? 0 : m[1] == "ALTERED" ? 1 : 2);
        EXPECT_EQ(f["tool"].is_null() ? "tool unknown" : f["tool"].get<std::string>(), m[3].str());
        EXPECT_EQ(f["ending"].is_null() ? "ending unknown" : f["ending"].get<std::string>(), m[4].str());
        // The manifest flag is true exactly when the line lacks ", no manifest".
        EXPECT_EQ(f["manifest"], !m[5].matched);
        EXPECT_EQ(f["intact"], std::stoi(m[6]));
        EXPECT_EQ(f["grown"], std::stoi(m[7]));
        EXPECT_EQ(f["altered"], std::stoi(m[8]));
        EXPECT_EQ(f["missing"], std::stoi(m[9]));
        EXPECT_EQ(f["not_in_record"], std::stoi(m[10]));
    }
    // Each JSON folder entry must match one line, and each line must match one entry.
    EXPECT_EQ(folder, doc["folders"].size());

    // Index 4 is the odd folder: in byte order it comes after the four runs whose names start with
    // a to i, and before paramlog.
    const nlohmann::json& changed = doc["folders"][4];
    ASSERT_EQ(changed["files"].size(), 1u);
    // With --verbose, each file that is not intact is listed by its path inside the run; here the
    // only one is logs/a.log, altered after sealing.
    EXPECT_EQ(changed["files"][0]["path"], "logs/a.log");
    EXPECT_EQ(changed["files"][0]["state"], "altered");
    std::string odd_path;
    ASSERT_TRUE(PathFromJson(changed, &odd_path));
    EXPECT_EQ(odd_path, "/fs/usb0/odd\xff");
}

TEST_F(StickTest, AnEmptyStickIsALineAndAStatusOfItsOwn)
{
    MakeDirs(Host("Tolvanmere"));
    WriteFile(Host("Tolvanmere/Interrogator_Log.xml"), "<log/>");
    RunResult result = Verify({"/fs/usb0"});
    EXPECT_EQ(result.status, 2);
    // A stick holding only update folders gives one NO RUN line that names the stick itself, and
    // status 2.
    EXPECT_EQ(result.out, "NO RUN     /fs/usb0: no run folder in it\n");

    result = Verify({"--json", "/fs/usb0"});
    EXPECT_EQ(result.status, 2);
    const nlohmann::json doc = nlohmann::json::parse(result.out);
    EXPECT_EQ(doc["folders"].size(), 0u);
    // In JSON, such a folder does not appear under folders; it is listed by path under
    // without_runs.
    EXPECT_EQ(doc["without_runs"], nlohmann::json::parse(R"([{"path": "/fs/usb0"}])"));
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string err;  // the first line on standard error
};

TEST_F(StickTest, BadUsageEndsWithStatusThree)
{
    WriteFile(Host("plain.txt"), "");
    const std::vector<UsageCase> cases = {
        {{}, 3, "logtrawler-verify: no FOLDER to check\n"},
        {{"--verbose"}, 3, "logtrawler-verify: no FOLDER to check\n"},
        {{"--bogus", "/fs/usb0"}, 3, "logtrawler-verify: unknown option --bogus\n"},
        {{"/fs/usb0/none"}, 3, "logtrawler-verify: /fs/usb0/none: No such file or directory\n"},
        {{"/fs/usb0/plain.txt"}, 3, "logtrawler-verify: /fs/usb0/plain.txt: Not a directory\n"},
        {{""}, 3, "logtrawler-verify: : no folder named\n"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        const RunResult result = Verify(c.args);
        EXPECT_EQ(result.status, c.status);
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(Lines(result.err)[0], c.err);
        // Wrong usage writes nothing to standard output, and only the first line of standard error
        // is compared.
        EXPECT_EQ(result.out, "");
    }
    const RunResult help = Verify({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help is the only case here with status 0, and its text must begin with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: logtrawler-verify [--verbose] [--json] FOLDER...\n", 0), 0u);
}

}  // namespace
}  // namespace lt_test
