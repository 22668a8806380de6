// The pieces of logtrawler-verify that decide alone: how a name is shown,
// which manifest paths stay inside the folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/record_format.h"
#include "verify/folder_access.h"
#include "verify/shown_name.h"

namespace {

// A name as given and the text ShownName must make of it.
struct ShownCase {
    std::string name, shown;
};

// Line controls become C escapes, a backslash is doubled, and other controls become \xNN. Valid
// UTF-8 is kept, but C1 controls are escaped byte by byte, as are invalid, cut-short and overlong
// sequences and NUL.
TEST(ShownNameTest, ControlCharactersAndBytesThatAreNoUtf8AreEscaped)
{
    const std::vector<ShownCase> cases = {
        {"plain name.log", "plain name.log"},
        {"line\nfeed\r\t", "line\\nfeed\\r\\t"},
        {"back\\slash", "back\\\\slash"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"c1 \xc2\x9b \xc2\x85", "c1 \\xc2\\x9b \\xc2\\x85"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        {"raw\xff\xfe", "raw\\xff\\xfe"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

TEST(FolderAccessTest, OnlyPathsThatStayInsideTheFolderAreTaken)
{
    // Dots that only begin or end a component are plain names.
    const std::vector<std::string> inside = {"DPS", "logs/a.log", "a/b/c/d", "..hidden", "a/.b", "a/b.."};
    // Empty, absolute, any "." or ".." component, and an empty component from a doubled or
    // trailing slash are all refused.
    const std::vector<std::string> outside = {"", "/etc/passwd", "..", "../x", "a/../../x", "a/..", ".",
                                              "./a", "a/./b", "a//b", "a/", "/"};
    for (const std::string& path : inside)
        EXPECT_TRUE(IsPathInsideFolder(path)) << path;
    for (const std::string& path : outside)
        EXPECT_FALSE(IsPathInsideFolder(path)) << path;
}

}  // namespace
