/*
 * Tests the record format helpers against fixed inputs. Manifest lines are compared with the real
 * sha256sum output and parsed back, and malformed lines are refused. The tests also cover UTF-8
 * validation, JSON paths that keep bytes which are not UTF-8, millisecond UTC times, run-ending
 * texts and run folder names. Each failure message carries the name or line that failed, so a
 * failing case can be found in a loop.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/record_format.h"
#include "support/unit_env.h"

namespace {

using lt_test::CommandOutput;
using lt_test::WriteFile;

class RecordFormatTest : public lt_test::UnitTest {};

// The hex digest sha256sum prints for a file holding the single byte "a". The manifest test writes
// exactly that content under every name.
const std::string kDigestOfA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";

// Names sha256sum writes as they are and names it escapes: each manifest line
// must be byte for byte the one coreutils prints, and read back whole.
TEST_F(RecordFormatTest, ManifestLinesAreTheOnesSha256sumWritesAndReadBack)
{
    // The names hold newlines, backslashes and carriage returns, alongside blanks, non-ASCII,
    // bytes that are not UTF-8, a leading dash and leading blanks.
    const std::vector<std::string> names = {
        "plain.log", "with blank", "a\nb", "back\\slash", "carriage\rreturn", "\\\n\r\\",
        "caf\xc3\xa9", "raw\xff\xfe", "-dash", "  two leading blanks",
    };
    lt_test::MakeDirs("/tmp/m");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = "/tmp/m/" + name;
        WriteFile(path, "a");
        // The name is quoted in single quotes and comes after "--", so "-dash" is not read as an
        // option. This quoting holds only because no name contains a single quote.
        const std::string theirs = CommandOutput("cd /tmp/m && sha256sum -- '" + name + "'");
        EXPECT_EQ(ManifestLine(name, kDigestOfA), theirs);

        // ManifestLine's output matched theirs, trailing newline included, but ParseManifestLine
        // takes the line without it, so the newline is cut off first.
        std::string line = theirs.substr(0, theirs.size() - 1);
        std::string read_path, read_hex;
        ASSERT_TRUE(ParseManifestLine(line, &read_path, &read_hex));
        EXPECT_EQ(read_path, name);
        EXPECT_EQ(read_hex, kDigestOfA);
        // Each file is removed after its check, so /tmp/m holds one name at a time.
        lt_test::RemoveTree(path);
    }
}

TEST_F(RecordFormatTest, LinesSha256sumWouldNotWriteAreRefused)
{
    std::string path, hex;
    // Each line breaks one rule of the format: 64 lower-case hex digits, two blanks and a
    // non-empty name. A line led by a backslash must also hold only known escapes, none of them
    // cut short, and no raw carriage return.
    const std::vector<std::string> bad = {
        "",
        kDigestOfA,                                   // no name
        kDigestOfA + "  ",                            // empty name
        kDigestOfA + " name",                         // one blank
        kDigestOfA.substr(1) + "  name",              // 63 digits
        "CA978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb  name",  // upper case
        "\\" + kDigestOfA + "  bad\\qescape",         // unknown escape
        "\\" + kDigestOfA + "  ends\\",               // cut escape
        kDigestOfA + "  back\\slash",                 // backslash in an unescaped line
        "\\" + kDigestOfA + "  raw\rreturn",          // a carriage return left raw in an escaped line
        "g" + kDigestOfA.substr(1) + "  name",        // not hex
    };
    for (const std::string& line : bad)
        EXPECT_FALSE(ParseManifestLine(line, &path, &hex)) << line;
}

TEST_F(RecordFormatTest, Utf8IsTellsWellFormedTextFromOtherBytes)
{
    EXPECT_TRUE(IsUtf8("plain"));
    EXPECT_TRUE(IsUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    EXPECT_FALSE(IsUtf8("\xff"));
    EXPECT_FALSE(IsUtf8("\xc3"));              // cut sequence
    EXPECT_FALSE(IsUtf8("\xc0\xaf"));          // overlong "/"
    EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(IsUtf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
}

TEST_F(RecordFormatTest, ANameThatIsNotUtf8KeepsItsBytesInTheRecord)
{
    const std::string name = "logs/raw\xffx";
    nlohmann::json entry;
    // The byte 0xFF becomes U+FFFD (EF BF BD) in "path", which keeps the JSON valid. The exact
    // bytes also go into "path_hex", and the read-back can only have come from there, since "path"
    // has lost the byte.
    PathToJson(name, entry);
    EXPECT_EQ(entry["path"], "logs/raw\xef\xbf\xbdx");
    EXPECT_TRUE(entry.contains("path_hex"));
    const std::string text = entry.dump();  // must not throw: the text is UTF-8
    std::string back;
    ASSERT_TRUE(PathFromJson(nlohmann::json::parse(text), &back));
    EXPECT_EQ(back, name);

    nlohmann::json plain;
    PathToJson("logs/caf\xc3\xa9", plain);
    // A name that is already UTF-8 gets no path_hex and reads back from path alone.
    EXPECT_FALSE(plain.contains("path_hex"));
    ASSERT_TRUE(PathFromJson(plain, &back));
    EXPECT_EQ(back, "logs/caf\xc3\xa9");

    // Both are refused: a path_hex that is not hex, and a path that is not a string.
    EXPECT_FALSE(PathFromJson(nlohmann::json{{"path_hex", "6g"}}, &back));
    EXPECT_FALSE(PathFromJson(nlohmann::json{{"path", 3}}, &back));
}

TEST_F(RecordFormatTest, TimesAreUtcWithMilliseconds)
{
    EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00.000Z");
    // The last three digits of the milliseconds become the fraction, so ...123 is written as .123.
    EXPECT_EQ(IsoUtc(1797156610123LL), "2026-12-13T10:10:10.123Z");
}

TEST_F(RecordFormatTest, EndingsReadBackFromTheirText)
{
    // Every ending's text must parse back to that same ending. A text that no ending writes is
    // refused.
    for (RunEnding e : {RunEnding::kRunning, RunEnding::kCompleted, RunEnding::kStickFull,
                        RunEnding::kStoppedBySignal, RunEnding::kStickPulled, RunEnding::kAbnormal}) {
        RunEnding back = RunEnding::kRunning;
        ASSERT_TRUE(ParseRunEnding(RunEndingText(e), &back));
        EXPECT_EQ(back, e);
    }
    RunEnding unused;
    EXPECT_FALSE(ParseRunEnding("finished", &unused));
}

TEST_F(RecordFormatTest, RunFolderNamesAreAToolAndItsFourteenDigitStamp)
{
    struct Case {
        std::string name;
        bool run_folder;
    };
    // Five tool names are accepted, each in lower case, followed by an underscore and exactly
    // fourteen digits. Each false case breaks one of those parts.
    const std::vector<Case> cases = {
        {"fastdevlog_20261213101010", true},
        {"paramlog_20261213101010", true},
        {"interlog_20261213101010", true},
        {"fulldevlog_20261213101010", true},
        {"autolog_20261213101010", true},
        {"Tolvanmere", false},
        {"autolog_2026121310101", false},    // 13 digits
        {"autolog_202612131010100", false},  // 15 digits
        {"autolog_2026121310101x", false},
        {"AUTOLOG_20261213101010", false},   // the tools name their folders in lower case
        {"mylog_20261213101010", false},
        {"_20261213101010", false},
        {"autolog20261213101010", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRunFolderName(c.name), c.run_folder) << c.name;
}

}  // namespace
