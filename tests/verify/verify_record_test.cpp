// A run folder whose manifest or run.json is not what a run writes.
#include <functional>
#include <string>
#include <vector>

#include "record/record_format.h"
#include "verify/verify_fixture.h"

namespace lt_test {
namespace {

using RecordTest = VerifyTest;

// A digest that matches no file of the run, used for lines a test puts into the manifest.
const std::string kDigestOfA = Sha256Of("a");

// Lines keeps each line feed, so joining the other lines gives the text with the zero-based line
// at index left out.
std::string WithoutLine(const std::string& text, size_t index)
{
    const std::vector<std::string> lines = Lines(text);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += i == index ? "" : lines[i];
    return out;
}

// A way to spoil the manifest, the counts it leads to, and the problem lines expected under the
// folder's line.
struct ManifestCase {
    std::string what;
    std::function<std::string(const std::string& manifest)> spoil;
    std::string counts;
    std::vector<std::string> problems;
};

// The manifest lists, in byte order: DPS, df.txt, logs/a.log,
// logs/sub/b.log, logtrawler.fastdev.log, run.json.
TEST_F(RecordTest, AManifestThatIsNotWhatARunWritesIsNamedLineByLine)
{
    const std::vector<ManifestCase> cases = {
        {"cut mid-line", [](const std::string& m) { return m.substr(0, m.size() - 20); }, Counts(5, 0, 0, 0, 1),
         {"MANIFEST.sha256: line 6 has no line feed: the manifest is cut short; the line is not used",
          "MANIFEST.sha256 does not list run.json"}},
        {"no final line feed", [](const std::string& m) { return m.substr(0, m.size() - 1); }, Counts(5, 0, 0, 0, 1),
         {"MANIFEST.sha256: line 6 has no line feed: the manifest is cut short; the line is not used",
          "MANIFEST.sha256 does not list run.json"}},
        {"empty", [](const std::string&) { return std::string(); }, Counts(0, 0, 0, 0, 6),
         {"MANIFEST.sha256 does not list run.json", "run.json lists DPS; the manifest does not",
          "run.json lists df.txt; the manifest does not", "run.json lists logs/a.log; the manifest does not",
          "run.json lists logs/sub/b.log; the manifest does not",
          "run.json lists logtrawler.fastdev.log; the manifest does not"}},
        {"a line twice", [](const std::string& m) { return m + Lines(m)[0]; }, Counts(6, 0, 0, 0, 0),
         {"MANIFEST.sha256: line 7 names DPS again"}},
        {"a line missing", [](const std::string& m) { return WithoutLine(m, 2); }, Counts(5, 0, 0, 0, 1),
         {"run.json lists logs/a.log; the manifest does not"}},
        {"lines out of order", [](const std::string& m) { return Lines(m)[1] + WithoutLine(m, 1); },
         Counts(6, 0, 0, 0, 0), {"MANIFEST.sha256: line 2 names DPS out of order"}},
        {"not a sha256sum line", [](const std::string& m) { return "hello\n" + m; }, Counts(6, 0, 0, 0, 0),
         {"MANIFEST.sha256: line 1 is not a line sha256sum writes"}},
        {"a parent path", [](const std::string& m) { return ManifestLine("../outside", kDigestOfA) + m; },
         Counts(6, 0, 0, 0, 0), {"MANIFEST.sha256: line 1 names ../outside, a path outside the folder"}},
        {"a parent path within", [](const std::string& m) { return ManifestLine("logs/../../x", kDigestOfA) + m; },
         Counts(6, 0, 0, 0, 0), {"MANIFEST.sha256: line 1 names logs/../../x, a path outside the folder"}},
        {"an absolute path", [](const std::string& m) { return ManifestLine("/etc/hostname", kDigestOfA) + m; },
         Counts(6, 0, 0, 0, 0), {"MANIFEST.sha256: line 1 names /etc/hostname, a path outside the folder"}},
        {"a dot and an empty component",
         [](const std::string& m) { return ManifestLine("./DPS", kDigestOfA) + ManifestLine("logs//a.log", kDigestOfA) + m; },
         Counts(6, 0, 0, 0, 0),
         {"MANIFEST.sha256: line 1 names ./DPS, a path outside the folder",
          "MANIFEST.sha256: line 2 names logs//a.log, a path outside the folder"}},
        {"a file changed and its line with it",
         [](const std::string& m) {
             // Both run.json and the manifest now disagree with b.log in the same way, and the
             // file is counted as altered.
             std::string text = m;
             // 64 is the length of a hex SHA-256.
             text.replace(text.find(Sha256Of("b\n")), 64, kDigestOfA);
             return text;
         },
         Counts(5, 0, 1, 0, 0), {"run.json and the manifest give logs/sub/b.log different SHA-256s"}},
    };
    int number = 0;
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, ending in 10 to 21.
        const std::string name = "fastdevlog_202612131010" + std::to_string(10 + number++);
        MadeRun run(Host(name), "fastdevlog", "completed");
        run.Seal();
        // Spoilt after Seal, so run.json stays as written and only the manifest is at fault.
        WriteFile(run.dir() + "/MANIFEST.sha256", c.spoil(run.ManifestText()));

        const RunResult result = Verify({Stick(name)});
        EXPECT_EQ(result.status, 1);
        // Each problem line follows the folder's line, indented by two spaces, in the order given.
        std::string expected = "ALTERED    " + Stick(name) + ": fastdevlog, completed; " + c.counts + "\n";
        for (const std::string& problem : c.problems)
            expected += "  " + problem + "\n";
        EXPECT_EQ(result.out, expected);
    }
}

struct RecordCase {
    std::string what;
    std::function<std::string(const nlohmann::json& record)> text;  // run.json as it is written
    // 1 for a folder shown as ALTERED and 2 for INCOMPLETE; the first line below is built from it.
    int status;
    std::string what_is_known;  // tool and ending as the line shows them
    std::string problem;        // the first problem line; a trailing "*" matches any end
};

// run.json is written and the manifest made to agree with it, so that only
// the record itself is at fault.
TEST_F(RecordTest, ARecordThatIsNotWhatARunWritesNeverStopsTheCheck)
{
    // Makes a spoiler that sets one key of the record and writes it out in one line.
    auto with = [](const char* key, nlohmann::json value) {
        return [key, value](const nlohmann::json& record) {
            nlohmann::json spoilt = record;
            spoilt[key] = value;
            return spoilt.dump();
        };
    };
    // 200000 levels of nesting, far past the 64 the verifier reads.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // For "not JSON" the text is cut at 40 bytes, so the error falls at byte 41, just past the
    // end. For "not UTF-8", the \xff is byte 21 of its text.
    const std::vector<RecordCase> cases = {
        {"not JSON", [](const nlohmann::json& r) { return r.dump().substr(0, 40); }, 2,
         "tool unknown, ending unknown", "run.json: not JSON (at byte 41); not read"},
        {"not UTF-8", [](const nlohmann::json&) { return std::string("{\"format\":1,\"tool\":\"\xff\"}"); }, 2,
         "tool unknown, ending unknown", "run.json: not JSON (at byte 21); not read"},
        {"deeply nested", [deep](const nlohmann::json&) { return deep; }, 2, "tool unknown, ending unknown",
         "run.json: nested deeper than 64 levels; not read"},
        {"deeply nested in its files",
         [deep](const nlohmann::json&) { return "{\"format\":1,\"files\":" + deep + "}"; }, 2,
         "tool unknown, ending unknown", "run.json: nested deeper than 64 levels; not read"},
        {"huge", [](const nlohmann::json& r) { return std::string(65 << 20, ' ') + r.dump(); }, 2,
         "tool unknown, ending unknown", "run.json: larger than 64 MiB; not read"},
        {"an array", [](const nlohmann::json&) { return std::string("[1,2]"); }, 2, "tool unknown, ending unknown",
         "run.json: not a JSON object; not read"},
        {"another format", with("format", 2), 2, "tool unknown, ending unknown",
         "run.json: not a run record of format 1; not read"},
        {"no tool of ours", with("tool", "rm -rf /"), 2, "tool unknown, completed",
         "run.json: names no tool of logtrawler"},
        {"no ending a run has", with("ending", "finished"), 2, "fastdevlog, ending unknown",
         "run.json: names no ending a run has"},
        {"files that are no list", with("files", nlohmann::json::object()), 1, "fastdevlog, completed",
         "run.json: has no single list of files"},
        {"a file entry without its digest",
         [](const nlohmann::json& r) {
             // Four spoilt entries: one with no digest, one with a size of -1, a bare number, and
             // one whose path is an object.
             nlohmann::json spoilt = r;
             spoilt["files"][0].erase("sha256");
             spoilt["files"][1]["size"] = -1;
             spoilt["files"].push_back(7);
             spoilt["files"].push_back({{"path", {{"nested", "object"}}}});
             return spoilt.dump();
         },
         1, "fastdevlog, completed", "run.json: entries of its files that are no file: 4"},
    };
    int number = 0;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "fastdevlog_202612131010" + std::to_string(10 + number++);
        MadeRun run(Host(name), "fastdevlog", "completed");
        // Seal writes the manifest from the given text, so the manifest agrees with run.json and
        // every file stays intact.
        run.Seal(c.text(run.FullRecord()));

        const RunResult result = Verify({Stick(name)});
        EXPECT_EQ(result.status, c.status);
        const std::vector<std::string> lines = Lines(result.out);
        // Asserted so that lines[1] exists before it is read.
        ASSERT_GE(lines.size(), 2u) << result.out;
        // All six files still match the manifest, so only the record's problem shows.
        EXPECT_EQ(lines[0], std::string(c.status == 1 ? "ALTERED    " : "INCOMPLETE ") + Stick(name) + ": " +
                                c.what_is_known + "; " + Counts(6, 0, 0, 0, 0) + "\n");
        EXPECT_EQ(lines[1], "  " + c.problem + "\n");
    }
}

// A record file swapped for a link to a crafted one elsewhere is never read.
TEST_F(RecordTest, ARecordFileThatIsALinkIsNotRead)
{
    for (const std::string file : {"MANIFEST.sha256", "run.json"}) {
        SCOPED_TRACE(file);
        // A different folder for each of the two passes.
        const std::string name = file == "run.json" ? "fastdevlog_20261213101011" : kFastFolder;
        MadeRun run(Host(name), "fastdevlog", "completed");
        run.Seal();
        // The crafted copy holds the very bytes the run wrote, so only the link is at fault.
        WriteFile(unit_.dir() + "/crafted", ReadFile(run.dir() + "/" + file));
        RemoveTree(run.dir() + "/" + file);
        // "/unit/crafted" is where the sandboxed unit sees the file just written under
        // unit_.dir().
        ASSERT_EQ(symlink("/unit/crafted", (run.dir() + "/" + file).c_str()), 0);

        // Verbose, so the per-file lines follow the folder's line.
        const RunResult result = Verify({"-v", Stick(name)});
        EXPECT_EQ(result.status, 2);
        // A linked run.json leaves the tool and ending unknown, and run.json is counted as
        // missing. A linked manifest leaves the six files unlisted and counted as not in the
        // record.
        const std::string expected =
            file == "run.json"
                ? "INCOMPLETE " + Stick(name) + ": tool unknown, ending unknown; " + Counts(5, 0, 0, 1, 0) +
                      "\n"
                      "  run.json: a symbolic link, not followed\n"
                      "  missing: run.json (a symbolic link, not followed)\n"
                : "INCOMPLETE " + Stick(name) + ": fastdevlog, completed, no manifest; " + Counts(0, 0, 0, 0, 6) +
                      "\n"
                      "  MANIFEST.sha256: a symbolic link, not followed\n"
                      "  not in the record: DPS\n";
        // Only the start is compared, since the verbose output goes on with more files not in the
        // record.
        EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    }
}

}  // namespace
}  // namespace lt_test
