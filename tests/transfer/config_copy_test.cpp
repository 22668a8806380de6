/*
 * Tests CopyfromConfig, which parses the XML file at /tmp/util_config.xml and, for every child of
 * the root whose name begins with the given section, copies each entry named copyfile… or
 * copyfolder… into the output folder under the path's last component. It logs the root's name and
 * a + and - line around every path. The Copy helper checks and strips the opening and closing log
 * lines and masks the stamps, so each test compares only the body. Further tests check that the
 * parser reads no external entity or document type, refuses entity blow-ups and deep nesting, and
 * still reads a large file. The last test covers GetPathTail case by case.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "open_watch.h"
#include "transfer/config_copy.h"
#include "transfer_env.h"

namespace {

using lt_test::Exists;
using lt_test::ListDir;
using lt_test::ReadFile;
using lt_test::WriteFile;

using Names = std::vector<std::string>;

// The tests show CopyfromConfig reading its configuration from here; each test writes it before
// the copy, except the missing-file case.
const char kConfig[] = "/tmp/util_config.xml";

class ConfigCopyTest : public lt_test::TransferTest {
protected:
    // Source trees for the copies: a folder with a nested subfolder, a single file, and a second
    // folder for the copyfolders case.
    void SetUp() override
    {
        TransferTest::SetUp();
        lt_test::MakeDirs("/fs/rwdata/extra/sub");
        WriteFile("/fs/rwdata/extra/e.txt", "extra");
        WriteFile("/fs/rwdata/extra/sub/s.txt", "sub");
        WriteFile("/tmp/state.txt", "state");
        lt_test::MakeDirs("/fs/rwdata/one");
        WriteFile("/fs/rwdata/one/o.txt", "one");
    }

    // Runs the copy for `section` and returns the log, stamps masked, with
    // the opening and closing lines checked and taken off.
    std::string Copy(const char* section)
    {
        char folder[] = "/fs/usb0/out";
        // CopyfromConfig returns 0 even when the file cannot be parsed; the outcome shows only in
        // the log and the output folder.
        lt_test::CaptureStderr([&] { EXPECT_EQ(CopyfromConfig(section, folder), 0); });
        std::string log = LogWithoutStamps();
        const std::string opening = std::string("CopyfromConfig(") + section + ", /fs/usb0/out) +\n";
        const std::string closing = "CopyfromConfig -\n";
        EXPECT_EQ(log.substr(0, opening.size()), opening);
        EXPECT_GE(log.size(), opening.size() + closing.size());
        EXPECT_EQ(log.substr(log.size() - closing.size()), closing);
        return log.substr(opening.size(), log.size() - opening.size() - closing.size());
    }
};

TEST_F(ConfigCopyTest, TheExampleCopiesAFolderTreeAndAFile)
{
    WriteFile(kConfig,
              "<config><fastdevlog>"
              "<copyfolder>/fs/rwdata/extra</copyfolder>"
              "<copyfile>/tmp/state.txt</copyfile>"
              "</fastdevlog></config>");
    std::vector<std::string> lines = lt_test::Lines(Copy("fastdevlog"));
    EXPECT_EQ(ReadFile("/fs/usb0/out/extra/e.txt"), "extra");
    EXPECT_EQ(ReadFile("/fs/usb0/out/extra/sub/s.txt"), "sub");
    EXPECT_EQ(ReadFile("/fs/usb0/out/state.txt"), "state");
    ASSERT_EQ(lines.size(), 9u);
    // The tree's own lines come in the order of its entries.
    std::sort(lines.begin() + 2, lines.begin() + 6);
    EXPECT_EQ(lines, (Names{"Root : config\n", "/fs/rwdata/extra <stamp> +\n",
                            "/fs/rwdata/extra/e.txt <stamp> +\n",
                            "/fs/rwdata/extra/e.txt <stamp> -\n",
                            "/fs/rwdata/extra/sub/s.txt <stamp> +\n",
                            "/fs/rwdata/extra/sub/s.txt <stamp> -\n",
                            "/fs/rwdata/extra <stamp> -\n", "/tmp/state.txt <stamp> +\n",
                            "/tmp/state.txt <stamp> -\n"}));
}

TEST_F(ConfigCopyTest, AFileWithoutTheSectionCopiesNothing)
{
    WriteFile(kConfig, "<cfg><autolog><copyfile>/tmp/state.txt</copyfile></autolog><!-- x --></cfg>");
    // A comment and a section with another name are passed over, but the root's name is still
    // logged.
    EXPECT_EQ(Copy("fastdevlog"), "Root : cfg\n");
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, AMissingOrBrokenFileIsAParseError)
{
    EXPECT_EQ(Copy("paramlog"), "Config file parse error!\n");
    // Clearing the log makes the second Copy's log start with its own opening line again.
    lt_test::RemoveTree(lt_test::kLogPath);
    WriteFile(kConfig, "<cfg><paramlog><copyfile>/tmp/state.txt</copyfile></paramlog>");
    // The root element is never closed, so the parse fails.
    EXPECT_EQ(Copy("paramlog"), "Config file parse error!\n");
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, TheTextIsThePathExactlyAsWritten)
{
    WriteFile(kConfig, "<cfg><fulldevlog><copyfile> /tmp/state.txt</copyfile></fulldevlog></cfg>");
    // The leading space is kept, so the path does not exist: its + and - lines are logged but
    // nothing lands in the output folder.
    EXPECT_EQ(Copy("fulldevlog"), "Root : cfg\n /tmp/state.txt <stamp> +\n /tmp/state.txt <stamp> -\n");
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, ATrailingSlashCopiesTheTreeIntoTheOutputFolder)
{
    WriteFile(kConfig, "<cfg><autolog><copyfolder>/fs/rwdata/extra/</copyfolder></autolog></cfg>");
    Copy("autolog");
    // With a trailing slash the tail is just "/", so the folder's contents go straight into the
    // output folder.
    EXPECT_EQ(ListDir(lt_test::kOut), (Names{"e.txt", "sub"}));
}

TEST_F(ConfigCopyTest, EverySectionThatBeginsWithTheNameAppliesInOrder)
{
    WriteFile(kConfig,
              "<cfg>"
              "<autolog><copyfile>/tmp/state.txt</copyfile></autolog>"
              "<fastdevlog><copyfile>/tmp/other.txt</copyfile></fastdevlog>"
              "<autolog2><copyfolders>/fs/rwdata/one</copyfolders></autolog2>"
              "<autolog><copyfile2>/fs/rwdata/extra/e.txt</copyfile2></autolog>"
              "</cfg>");
    WriteFile("/tmp/other.txt", "other");
    // Sections autolog, autolog2 and the second autolog apply in document order, and fastdevlog is
    // skipped. Entry names that begin with copyfolder or copyfile, such as copyfolders and
    // copyfile2, also work.
    EXPECT_EQ(Copy("autolog"),
              "Root : cfg\n"
              "/tmp/state.txt <stamp> +\n/tmp/state.txt <stamp> -\n"
              "/fs/rwdata/one <stamp> +\n"
              "/fs/rwdata/one/o.txt <stamp> +\n/fs/rwdata/one/o.txt <stamp> -\n"
              "/fs/rwdata/one <stamp> -\n"
              "/fs/rwdata/extra/e.txt <stamp> +\n/fs/rwdata/extra/e.txt <stamp> -\n");
    EXPECT_EQ(ListDir(lt_test::kOut), (Names{"e.txt", "one", "state.txt"}));
    EXPECT_EQ(ReadFile("/fs/usb0/out/one/o.txt"), "one");
}

TEST_F(ConfigCopyTest, OtherEntriesAreInvalidTagsAndEmptyOnesArePassedOver)
{
    WriteFile(kConfig,
              "<cfg><paramlog>"
              "<copyfile/><copyfolder></copyfolder>"
              "<delete>/tmp/state.txt</delete>"
              "text between<!-- a comment -->"
              "<copyfile>relative</copyfile><copyfile>/rootonly</copyfile>"
              "<copyfile><inner>/tmp/state.txt</inner></copyfile>"
              "</paramlog></cfg>");
    // Only <delete> yields "invalid tag". Empty entries, text, comments, relative or root-only
    // paths and an entry holding an element give no line, and state.txt is unchanged.
    EXPECT_EQ(Copy("paramlog"), "Root : cfg\ninvalid tag\n");
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
    EXPECT_EQ(ReadFile("/tmp/state.txt"), "state");
}

TEST_F(ConfigCopyTest, EntriesThatWouldLeaveTheOutputFolderArePassedOver)
{
    WriteFile(kConfig,
              "<cfg><autolog>"
              "<copyfolder>/fs/rwdata/extra/..</copyfolder>"
              "<copyfolder>/fs/rwdata/extra/.</copyfolder>"
              "<copyfile>/tmp/..</copyfile>"
              "</autolog></cfg>");
    // GetPathTail rejects the tails ".." and ".", so nothing is written beside or over the output
    // folder, and /fs/usb0 still holds only out.
    EXPECT_EQ(Copy("autolog"), "Root : cfg\n");
    EXPECT_EQ(ListDir("/fs/usb0"), Names{"out"});
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, AnExternalEntityIsNeverRead)
{
    // Read, the entity would turn into the path of a file to copy.
    WriteFile("/tmp/secret.txt", "/tmp/state.txt");
    WriteFile(kConfig,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE cfg [<!ENTITY leak SYSTEM \"file:///tmp/secret.txt\">]>\n"
              "<cfg><autolog><copyfile>&leak;</copyfile></autolog></cfg>");
    lt_test::OpenWatch watch({"/tmp/secret.txt"});
    EXPECT_EQ(Copy("autolog"), "Root : cfg\n");
    // OpenWatch shows the referenced file is not even opened; only then is the copy known to skip
    // the entity rather than fail on it.
    EXPECT_EQ(watch.Events(), Names{});
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, AnExternalDocumentTypeIsNeverRead)
{
    WriteFile("/tmp/outside.dtd", "<!ENTITY path \"/tmp/state.txt\">");
    WriteFile(kConfig,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE cfg SYSTEM \"/tmp/outside.dtd\">\n"
              "<cfg><autolog><copyfile>/tmp/state.txt</copyfile></autolog></cfg>");
    lt_test::OpenWatch watch({"/tmp/outside.dtd"});
    // The document type is not loaded, and the literal path in the entry is still copied.
    EXPECT_EQ(Copy("autolog"), "Root : cfg\n/tmp/state.txt <stamp> +\n/tmp/state.txt <stamp> -\n");
    EXPECT_EQ(watch.Events(), Names{});
}

TEST_F(ConfigCopyTest, AnEntityBombIsNotExpanded)
{
    std::string dtd = "<!ENTITY e0 \"/tmp/state.txt\">";
    // Twelve levels, each referring ten times to the one before, so &e11; would expand to 10^11
    // copies of a 14-character path, about 1.4 TB. The parse must fail instead.
    for (int i = 1; i < 12; ++i) {
        const std::string prev = "&e" + std::to_string(i - 1) + ";";
        std::string body;
        for (int j = 0; j < 10; ++j)
            body += prev;
        dtd += "<!ENTITY e" + std::to_string(i) + " \"" + body + "\">";
    }
    WriteFile(kConfig, "<?xml version=\"1.0\"?><!DOCTYPE cfg [" + dtd +
                           "]><cfg><autolog><copyfile>&e11;</copyfile></autolog></cfg>");
    EXPECT_EQ(Copy("autolog"), "Config file parse error!\n");
    EXPECT_EQ(ListDir(lt_test::kOut), Names{});
}

TEST_F(ConfigCopyTest, DeepNestingIsAParseErrorAndABigFileIsRead)
{
    std::string deep = "<cfg>";
    for (int i = 0; i < 5000; ++i)
        deep += "<d>";
    WriteFile(kConfig, deep);
    // 5000 open elements go past the parser's nesting bound, which is kept apart from size: the 10
    // MiB file that follows must still parse, and its last section still applies.
    EXPECT_EQ(Copy("autolog"), "Config file parse error!\n");

    lt_test::RemoveTree(lt_test::kLogPath);
    std::string big = "<cfg>";
    while (big.size() < 10 * 1024 * 1024)
        big += "<fastdevlog><copyfile>/tmp/none</copyfile></fastdevlog>\n";
    big += "<autolog><copyfile>/tmp/state.txt</copyfile></autolog></cfg>";
    WriteFile(kConfig, big);
    EXPECT_EQ(Copy("autolog"), "Root : cfg\n/tmp/state.txt <stamp> +\n/tmp/state.txt <stamp> -\n");
    EXPECT_EQ(ReadFile("/fs/usb0/out/state.txt"), "state");
}

TEST_F(ConfigCopyTest, PathTailIsTheLastComponentWithItsSlash)
{
    struct Case {
        std::string path;
        int result;
        std::string tail;
    };
    const Case cases[] = {
        {"/fs/rwdata/extra", 0, "/extra"},
        {"/fs/rwdata/extra/", 0, "/"},
        {"rel/file", 0, "/file"},
        {"/fs/..x", 0, "/..x"},
        {"/fs/.hidden", 0, "/.hidden"},
        {"extra", -1, ""},
        {"/extra", -1, ""},
        {"", -1, ""},
        {"/fs/.", -1, ""},
        {"/fs/..", -1, ""},
        {"/fs/" + std::string(300, 'n'), 0, "/" + std::string(253, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char tail[256];
        // Filling with 'x' exposes bytes that were not written; a failing case must still leave an
        // empty string.
        memset(tail, 'x', sizeof tail);
        // Only exactly "." or ".." is refused; "..x" and ".hidden" pass. A path with no slash, or
        // whose only slash comes first, gives -1. The 300-character name is cut to "/" plus 253
        // characters, 255 bytes with the terminator.
        EXPECT_EQ(GetPathTail(c.path.c_str(), tail), c.result);
        EXPECT_EQ(std::string(tail), c.tail);
    }
}

}  // namespace
