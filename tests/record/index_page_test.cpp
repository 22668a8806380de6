/*
 * Tests the index page a run record renders to, and the escaping and number-formatting helpers
 * behind it. RenderIndexPage's HTML is parsed into a PageDom and queried with XPath, while
 * AppendHref, AppendText, BytesText, DurationText, CountOf and Shortened are called directly.
 * Sample records are read as JSON from the LT_SAMPLE_RECORDS folder, and FilesOf turns their file
 * lists into RecordedFile entries. LargeFolder and inline loops build synthetic file lists to
 * exercise the row caps and folder totals. Cases cover the sample endings, autolog cycles, names
 * holding markup or bad bytes, damaged records and the Content-Security-Policy hashes.
 */
#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "page_dom.h"
#include "record/html_text.h"
#include "record/index_page.h"
#include "record/record_format.h"
#include "support/unit_env.h"
#include "transfer/sha256.h"

namespace {

using lt_test::PageDom;

// A missing or malformed sample file makes nlohmann's parse throw, failing the test that asked for
// it.
nlohmann::json SampleRecord(const std::string& name)
{
    std::ifstream input(std::string(LT_SAMPLE_RECORDS) + "/" + name + ".json");
    return nlohmann::json::parse(input);
}

std::string DigestOf(const std::string& text)
{
    // The buffer is returned as a std::string, which takes its characters up to the first NUL.
    char hex[kSha256TextSize];
    Sha256Hex(text.data(), text.size(), hex);
    return hex;
}

// The files a sample record lists, as the record keeps them in memory.
std::vector<RecordedFile> FilesOf(const nlohmann::json& run)
{
    std::vector<RecordedFile> files;
    for (const nlohmann::json& entry : run.at("files")) {
        RecordedFile file;
        // A path that cannot be read is only a non-fatal failure, and the entry is still added.
        EXPECT_TRUE(PathFromJson(entry, &file.path));
        // An entry without "size" gets size 0.
        file.size = entry.value("size", uint64_t{0});
        // The digest is of the path text rather than of any file contents, so each file gets a
        // distinct, repeatable value without reading a file.
        file.sha256 = DigestOf(file.path);
        files.push_back(file);
    }
    return files;
}

std::vector<std::string> StepNames(const nlohmann::json& run)
{
    std::vector<std::string> names;
    for (const nlohmann::json& step : run.at("steps"))
        names.push_back(step.at("name").get<std::string>());
    return names;
}

struct SampleRun {
    const char* record;
    const char* ending;
    const char* ending_class;
    std::vector<std::string> counts;
    // The number of rows expected in the body of the failures table.
    size_t failure_rows;
};

// Each way a run ends, with its colour and the counts of its steps.
TEST(IndexPageTest, EachRunShowsItsEndingAndTheCountsOfItsSteps)
{
    const SampleRun runs[] = {
        {"completed", "completed", "e-completed", {"12 done", "1 failed", "0 skipped", "1 timed out"}, 2},
        {"stopped", "stopped by signal", "e-stopped-by-signal", {"3 done", "0 failed", "5 skipped", "0 timed out"}, 1},
        {"full", "stick full", "e-stick-full", {"2 done", "1 failed", "5 skipped", "0 timed out"}, 3},
        {"autolog", "stick pulled", "e-stick-pulled", {"3 done", "1 failed", "5 skipped", "0 timed out"}, 3},
        {"running", "running", "e-running", {"9 done", "0 failed", "0 skipped", "0 timed out"}, 0},
    };
    for (const SampleRun& sample : runs) {
        SCOPED_TRACE(sample.record);
        const nlohmann::json run = SampleRecord(sample.record);
        const PageDom page(RenderIndexPage(run, FilesOf(run)));
        ASSERT_TRUE(page.Parsed());
        EXPECT_EQ(page.Text("//*[@id='ending']"), sample.ending);
        // The class is "badge " plus "e-" and the ending with spaces as hyphens, e.g. "stopped by
        // signal" becomes "e-stopped-by-signal".
        EXPECT_EQ(page.Text("//*[@id='ending']/@class"), std::string("badge ") + sample.ending_class);
        EXPECT_EQ(page.Texts("//*[@id='counts']/span"), sample.counts);
        EXPECT_EQ(page.Text("/html/head/title"), run["folder"].get<std::string>() + ": " + sample.ending);
        const std::vector<std::string> names = StepNames(run);
        const std::vector<std::string> rows = page.Texts("//section[@id='timeline']//g/title");
        ASSERT_EQ(rows.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(rows[i].substr(0, names[i].size() + 2), names[i] + ": ");
        EXPECT_EQ(page.Count("//section[@id='failures']//tbody/tr"), sample.failure_rows);
        // A screenshot is expected only when the record's screenshot field is an object, and then
        // its src is screenshot.bmp.
        const bool shot = run["screenshot"].is_object();
        EXPECT_EQ(page.Texts("//section[@id='screenshot']//img/@src"),
                  shot ? std::vector<std::string>{"screenshot.bmp"} : std::vector<std::string>{});
    }
}

TEST(IndexPageTest, TheFailureLinesShowWithTheirStep)
{
    const nlohmann::json run = SampleRecord("full");
    const PageDom page(RenderIndexPage(run, FilesOf(run)));
    const std::vector<std::string> expected = {
        "Copying sloginfo", "failed", "DebugToolHandleIOError +",
        "Copying sloginfo", "failed", "Error No = 28, Text = No space left on device",
        "(the run)", "stick full", "Abnormal Termination"};
    // Cells come flattened row by row as step, outcome and line; the last row belongs to the run
    // itself, labelled "(the run)" with its ending.
    EXPECT_EQ(page.Texts("//section[@id='failures']//tbody/tr/td"), expected);
}

TEST(IndexPageTest, AnAutologRunShowsABarPerCycleItsFailedStepsAndItsRotations)
{
    const nlohmann::json run = SampleRecord("autolog");
    const PageDom page(RenderIndexPage(run, FilesOf(run)));
    EXPECT_EQ(page.Text("//section[@id='cycles']/p[1]"),
              "7 cycles begun, one every 5 s; 3 with failed steps; 8 rotations mirrored.");
    const std::string bars = "//section[@id='cycles']//svg/g";
    // One bar per cycle, classed by its outcome; the seventh cycle is still running.
    EXPECT_EQ(page.Texts(bars + "/@class"),
              (std::vector<std::string>{"o-done", "o-done", "o-failed", "o-done", "o-failed", "o-done",
                                        "o-running"}));
    EXPECT_EQ(page.Count(bars + "/text[@class='mark']"), 3u);
    // XPath counts from 1, so [5] is the fifth bar: cycle number, duration, then the failed steps
    // joined by commas.
    EXPECT_EQ(page.Text(bars + "[5]/title"),
              "Cycle 5: 900 ms, failed: Copying /fs/rwdata/dumps, Copying DPS log");
    EXPECT_EQ(page.Count("//section[@id='cycles']//svg/path[@class='rot']"), 8u);
    // The first column holds the same three numbers as the summary sentence above.
    EXPECT_EQ(page.Texts("//section[@id='cycles']/table[1]/tbody/tr/td[1]"),
              (std::vector<std::string>{"7", "5", "3"}));
    EXPECT_EQ(page.Count("//section[@id='cycles']/table[2]/tbody/tr"), 8u);
    // A row's text is its cells run together with no separator, so the expected string joins three
    // cells.
    EXPECT_EQ(page.Text("//section[@id='cycles']/table[2]/tbody/tr[4]"),
              "2026-12-13T10:10:17.309Zpas_debug.logpas_debug.log.0");
}

// XPath 1.0 has no escapes: a text with both kinds of quotes is pieced
// together from parts in double quotes and its double quotes in single.
std::string XPathLiteral(const std::string& text)
{
    // Trace for a"b: "concat(\"a", then the quote as "\", '\"', \"", then b and the closing,
    // giving concat("a", '"', "b", ""). Single quotes need no treatment because every piece sits
    // in double quotes.
    std::string literal = "concat(\"";
    for (char c : text) {
        if (c == '"')
            literal += "\", '\"', \"";
        else
            literal.push_back(c);
    }
    return literal + "\", \"\")";  // concat takes two arguments at least
}

// Names with markup, quotes, ampersands, bytes that are not UTF-8, a line
// feed, percent signs, a scheme; a VIN, an ESN, step names and log lines
// with markup: all of it shows as the text it is, and runs nothing.
TEST(IndexPageTest, HostileNamesAreTextAndNoElementComesFromThem)
{
    const nlohmann::json run = SampleRecord("hostile");
    const std::vector<RecordedFile> files = FilesOf(run);
    const std::string html = RenderIndexPage(run, files);
    const PageDom page(html);
    // An empty list means no element or attribute in the DOM came from the record's text.
    EXPECT_EQ(lt_test::ForeignNodes(page), std::vector<std::string>{});
    // Exactly one script and one image: the page's own script and the screenshot.
    EXPECT_EQ(page.Count("//script"), 1u);
    EXPECT_EQ(page.Count("//img"), 1u);
    // The raw HTML is searched as well as the DOM, catching the markup in unescaped form wherever
    // it lands.
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);

    for (const RecordedFile& file : files) {
        SCOPED_TRACE(file.path);
        // Names hold both kinds of quotes, so the XPath literal must be built with concat.
        const std::string link =
            "//section[@id='collected']//a[text()=" + XPathLiteral(lt_test::ShownName(file.path)) + "]";
        ASSERT_EQ(page.Count(link), 1u);
        // Decoding the href must give back the stored path byte for byte.
        EXPECT_EQ(lt_test::DecodedHref(page.Text(link + "/@href")), file.path);
    }
    EXPECT_EQ(page.Text("//dd[preceding-sibling::dt[1]='VIN']"), run["vin"]);
    EXPECT_EQ(page.Text("//dd[preceding-sibling::dt[1]='ESN']"), run["esn"]);
    EXPECT_EQ(page.Text("//*[@id='folder']"), run["folder"]);
    EXPECT_EQ(page.Texts("//section[@id='failures']//code"),
              (std::vector<std::string>{"</code></td><img src=x onerror=alert(3)>",
                                        "<script>alert(10)</script> & done"}));
    // Decoded, the src is the record's path with its quote and onerror still inside the attribute
    // value.
    EXPECT_EQ(lt_test::DecodedHref(page.Text("//img/@src")), "shot\" onerror=\"alert(7).bmp");
}

// Every link is a relative path inside the output folder: no scheme, no
// query or fragment, no way up or out; a path that could leave the folder
// is shown without a link.
TEST(IndexPageTest, LinksStayInsideTheFolderAndNameNoScheme)
{
    // Each pair is a path and the text AppendHref should append; an empty expectation means it
    // returns false and appends nothing.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"logs/boot.log", "logs/boot.log"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"a b/c&d\"e'.txt", "a%20b/c%26d%22e%27.txt"},
        {"100%2e%2e%2f.txt", "100%252e%252e%252f.txt"},
        {"#frag?query", "%23frag%3Fquery"},
        {"raw\xff\xfe", "raw%FF%FE"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"back\\slash", "back%5Cslash"},
        {"line\nfeed", "line%0Afeed"},
        {"../escape", ""},
        {"logs/../../escape", ""},
        {"/etc/passwd", ""},
        {"//host/share", ""},
        {"logs//double", ""},
        {"./here", ""},
        {"trailing/", ""},
        {"", ""},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.first);
        // Starting from "kept" shows that a refused path leaves the string untouched and an
        // accepted one is appended.
        std::string href = "kept";
        EXPECT_EQ(AppendHref(href, path.first), !path.second.empty());
        EXPECT_EQ(href, "kept" + path.second);
    }
}

TEST(IndexPageTest, TextFromTheUnitIsEscapedWhateverItsBytes)
{
    // The five HTML specials become entities. Each byte of an invalid UTF-8 sequence becomes
    // U+FFFD, so a cut three-byte character gives two. Control bytes map to control pictures: 0x0A
    // to U+240A, NUL to U+2400 and DEL to U+2421.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"plain.log", "plain.log"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"\"a\" & 'b'", "&quot;a&quot; &amp; &#39;b&#39;"},
        {"&amp;", "&amp;amp;"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"raw\xff\xfe", "raw\uFFFD\uFFFD"},
        {"cut\xe2\x82", "cut\uFFFD\uFFFD"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"line\nfeed\r\t\x7f", "line\u240Afeed\u240D\u2409\u2421"},
        {std::string("nul\0byte", 8), "nul\u2400byte"},
    };
    for (const auto& text : texts) {
        std::string out;
        AppendText(out, text.first);
        EXPECT_EQ(out, text.second) << text.first;
    }
}

// A record from an older or damaged run: the page shows what is there and
// says what is not.
TEST(IndexPageTest, ARecordWithMissingOrStrangeFieldsStillMakesAPage)
{
    // These records are non-object JSON, fields of the wrong type, impossible times and a run that
    // ends before it starts.
    const std::vector<std::string> records = {
        "null", "[]", "{}", "\"text\"",
        R"({"tool": 5, "ending": ["completed"], "steps": "many", "lines": {}, "screenshot": "screenshot.bmp"})",
        R"({"ending": "exploded", "started": "yesterday", "ended": "2026-13-45T99:99:99.999Z",
            "steps": [1, null, "x", {}, {"name": 7, "outcome": "lost", "started": 5, "lines": [1, "a"]}],
            "cycles": [1, {}, {"number": "x", "started": "2026-12-13T10:10:10.000Z", "failed": "x"}],
            "rotations": [3, {"at": null}], "cycle_count": "x", "screenshot": {"path": "../up.bmp"}})",
        R"({"tool": "autolog", "ending": "running", "started": "2026-12-13T10:10:10.000Z",
            "ended": "2026-12-13T10:10:00.000Z",
            "steps": [{"name": "backwards", "started": "2026-12-13T10:10:09.000Z",
                       "ended": "2026-12-13T10:10:01.000Z", "outcome": "done"}],
            "cycles": [{"number": 1, "started": "2026-12-13T10:10:10.000Z", "ended": null}]})",
    };
    for (const std::string& text : records) {
        SCOPED_TRACE(text);
        const nlohmann::json run = nlohmann::json::parse(text);
        std::string html;
        ASSERT_NO_THROW(html = RenderIndexPage(run, {}));
        const PageDom page(html);
        ASSERT_TRUE(page.Parsed());
        const std::string ending = page.Text("//*[@id='ending']");
        // A missing or non-string ending shows as "unknown"; an unrecognised string is shown as
        // given.
        EXPECT_TRUE(ending == "unknown" || ending == "exploded" || ending == "running") << ending;
        // Four sections are always there; a fifth comes whenever the record has a "cycles" key,
        // whatever it holds.
        EXPECT_EQ(page.Count("//section"), run.is_object() && run.contains("cycles") ? 5u : 4u);
        // No image even when the screenshot field is a bare string or names "../up.bmp".
        EXPECT_EQ(page.Count("//img"), 0u);
    }
    // records[5] is the "exploded" record: its text stays, but its class falls back to e-unknown,
    // and its five steps without a known outcome count as "other".
    const PageDom strange(RenderIndexPage(nlohmann::json::parse(records[5]), {}));
    EXPECT_EQ(strange.Text("//*[@id='ending']/@class"), "badge e-unknown");
    EXPECT_EQ(strange.Texts("//*[@id='counts']/span"),
              (std::vector<std::string>{"0 done", "0 failed", "0 skipped", "0 timed out", "5 other"}));
    // A start time that cannot be read is shown as written.
    EXPECT_EQ(strange.Text("//dd[preceding-sibling::dt[1]='Started']"), "yesterday");
}

// A file list of n files in logs/ with sizes in a shuffled order, every
// size different, and a few files at the top.
std::vector<RecordedFile> LargeFolder(size_t n)
{
    std::vector<uint64_t> sizes(n);
    // The sizes run from 1000 to n + 999, all distinct. The fixed seed 17 makes the shuffle repeat
    // from run to run.
    std::iota(sizes.begin(), sizes.end(), 1000);
    std::shuffle(sizes.begin(), sizes.end(), std::mt19937(17));
    std::vector<RecordedFile> files;
    for (const char* name : {"DPS", "df", "logtrawler.autolog.log"})
        files.push_back({name, 100, std::string(64, 'a'), false});
    for (size_t i = 0; i < n; ++i) {
        char name[64];
        // Zero padding keeps the names in numeric order when sorted as text.
        snprintf(name, sizeof name, "logs/boot_%06zu/pas_debug.log", i);
        files.push_back({name, sizes[i], DigestOf(name), false});
    }
    std::sort(files.begin(), files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return files;
}

TEST(IndexPageTest, ATenThousandFileFolderShowsItsLargestFilesAndSumsTheRest)
{
    const size_t n = 10000;
    const std::vector<RecordedFile> files = LargeFolder(n);
    const std::string html = RenderIndexPage(SampleRecord("autolog"), files);
    // Even with 10,003 files, the page stays under 300 KiB and at most 300 file rows.
    EXPECT_LT(html.size(), 300u * 1024);
    const PageDom page(html);
    EXPECT_LE(page.Count("//section[@id='collected']//tbody/tr"), 300u);

    // The sum 1000 + ... + 10999 = 11999 × 10000 / 2 = 59,995,000.
    const uint64_t total = (1000 + (1000 + n - 1)) * n / 2;
    // table[1] lists folders, table[2] the top level and table[3] logs/.
    const std::string logs = "//section[@id='collected']/table[3]";
    EXPECT_EQ(page.Text("//section[@id='collected']/h3[2]"), "logs/ 10,000 files, " + BytesText(total));
    const std::vector<std::string> sizes = page.Texts(logs + "/tbody/tr/td[2]/@data-v");
    ASSERT_EQ(sizes.size(), 100u);
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], std::to_string(1000 + n - 1 - i));  // the largest, largest first
    // The 100 largest run from 10999 down to 10900: (10999 + 10900) × 100 / 2 = 1,094,950.
    const uint64_t shown = (1000 + n - 1 + 1000 + n - 100) * 100 / 2;
    EXPECT_EQ(page.Texts(logs + "/tfoot/tr/td[1]"),
              (std::vector<std::string>{"9,900 smaller files", "Folder total: 10,000 files"}));
    EXPECT_EQ(page.Texts(logs + "/tfoot/tr/td[2]/@data-v"),
              (std::vector<std::string>{std::to_string(total - shown), std::to_string(total)}));
    // The footer's file count, 10,003, includes the three top-level files.
    EXPECT_EQ(page.Texts("//table[@id='folders']/tfoot/tr/td[2]/@data-v"),
              std::vector<std::string>{std::to_string(n + 3)});
}

TEST(IndexPageTest, RowsAreSharedAmongFoldersAndFoldersBeyondAHundredAreSummed)
{
    std::vector<RecordedFile> files;
    for (int folder = 0; folder < 150; ++folder) {
        // Five folders of 200 files and 145 folders of one file, 1,145 files in all.
        for (int i = 0; i < (folder < 5 ? 200 : 1); ++i) {
            char name[64];
            snprintf(name, sizeof name, "folder_%03d/file_%03d", folder, i);
            // One-file folder k holds 10 + k bytes, so a later folder is larger and folders 5 to
            // 54 are the smallest.
            files.push_back({name, static_cast<uint64_t>(folder < 5 ? 1000 + i : 10 + folder), "", false});
        }
    }
    const PageDom page(RenderIndexPage(nlohmann::json::object(), files));
    EXPECT_EQ(page.Count("//table[@id='folders']/tbody/tr"), 100u);
    // The five large folders, and of the one-file folders the 95 largest.
    EXPECT_EQ(page.Text("//table[@id='folders']/tbody/tr[6]/td[1]"), "folder_055/");
    // Summed: 50 × 10 + (0 + … + 49) + 5 × 50 = 1,975 bytes. Total: 5 × 219,900 + 145 × 10 + (5 +
    // … + 149) = 1,112,115.
    EXPECT_EQ(page.Texts("//table[@id='folders']/tfoot/tr/td"),
              (std::vector<std::string>{"50 more folders", "50", BytesText(50 * 10 + (0 + 49) * 50 / 2 + 5 * 50),
                                        "Total", "1,145", BytesText(5 * (200 * 1000 + 199 * 100) + 145 * 10 +
                                                                     (5 + 149) * 145 / 2)}));
    // The tables after the first are the per-folder file tables.
    const size_t rows = page.Count("//section[@id='collected']/table[position() > 1]/tbody/tr");
    // That makes 300 rows in all: 95 go to the one-file folders, and the remaining 205 split
    // evenly gives 41 per large folder.
    EXPECT_EQ(rows, 95u + 5 * 41);  // the 95 one-file folders whole, the rest shared
}

TEST(IndexPageTest, AFileGoneBeforeItsDigestAndThePageItselfShowAsSuch)
{
    const std::vector<RecordedFile> files = {
        {"DPS", 10, std::string(64, 'b'), false},
        {"index.html", 20000, std::string(64, 'c'), false},
        {"logs/gone.log", 0, "", true},
        {"logs/kept.log", 5, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false},
    };
    const PageDom page(RenderIndexPage(nlohmann::json::object(), files));
    // index.html gets no row. logs/gone.log sorts before logs/kept.log by name yet is listed after
    // it, behind the hashed files.
    EXPECT_EQ(page.Texts("//section[@id='collected']//tbody/tr/td[1]"),
              (std::vector<std::string>{"top level", "logs/", "DPS", "logs/kept.log", "logs/gone.log"}));
    // The digest column shows the first 16 hex digits, or a note for the file that was never
    // hashed.
    EXPECT_EQ(page.Texts("//section[@id='collected']/table[position() > 1]/tbody/tr/td[3]"),
              (std::vector<std::string>{"bbbbbbbbbbbbbbbb", "0123456789abcdef", "gone before it was hashed"}));
    // Both files are counted, but the gone one adds 0 bytes, so the folder totals 5 B.
    EXPECT_EQ(page.Text("//section[@id='collected']/h3[2]/small"), "2 files, 5 B, 1 gone before they were hashed");
}

// The browser runs the page's own script and style and nothing else, and
// fetches nothing but files of the folder.
TEST(IndexPageTest, ThePolicyAllowsOnlyThePagesOwnScriptAndStyle)
{
    const PageDom page(RenderIndexPage(SampleRecord("completed"), {}));
    const std::string policy = page.Text("//meta[@http-equiv='Content-Security-Policy']/@content");
    // The lambda builds a CSP hash source from the exact text of the inline element. It is the
    // base64 of the 32-byte SHA-256, which takes 44 characters plus a NUL and fits in 48.
    auto source = [](const std::string& text) {
        unsigned char digest[32], base64[48] = {};
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
        EVP_EncodeBlock(base64, digest, 32);
        return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
    };
    EXPECT_EQ(policy, "default-src 'none'; img-src 'self' file:; style-src " + source(page.Text("//style")) +
                          "; script-src " + source(page.Text("//script")) +
                          "; base-uri 'none'; form-action 'none'");
}

TEST(IndexPageTest, NumbersReadAsAnEngineerWouldSayThem)
{
    EXPECT_EQ(BytesText(0), "0 B");
    EXPECT_EQ(BytesText(1023), "1023 B");
    // Binary units with one decimal: 1536054 / 1048576 ≈ 1.46, shown as "1.5 MiB".
    EXPECT_EQ(BytesText(1536054), "1.5 MiB");
    EXPECT_EQ(BytesText(uint64_t{5} << 40), "5.0 TiB");
    EXPECT_EQ(DurationText(850), "850 ms");
    // 59999 ms shows as 59.9 s rather than 60.0, so the tenths are cut, not rounded.
    EXPECT_EQ(DurationText(59999), "59.9 s");
    // Above a minute, seconds are zero-padded: 245000 ms is 4 min 05 s.
    EXPECT_EQ(DurationText(245000), "4 min 05 s");
    EXPECT_EQ(DurationText(7380000), "2 h 03 min");
    EXPECT_EQ(CountOf(1, "file"), "1 file");
    EXPECT_EQ(CountOf(1234567, "file"), "1,234,567 files");
    EXPECT_EQ(Shortened("short", 44), "short");
    // The limit counts characters, not bytes: "café" is 4 characters, and the ellipsis makes 5.
    EXPECT_EQ(Shortened("caf\xc3\xa9s and more", 5), "caf\xc3\xa9\xe2\x80\xa6");
    EXPECT_EQ(Shortened("exact", 5), "exact");
}

}  // namespace
