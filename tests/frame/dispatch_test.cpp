/*
 * Checks that DebugTool, given a table of name and handler pairs, runs the handler whose name
 * equals the first argument regardless of case. It must hand that handler the cursor already past
 * the name. Each stub handler records its tool name and the argument it reads next in two globals,
 * then returns 42. An unmatched or missing name must print a fixed message and return -1.
 */
#include <gtest/gtest.h>

#include "frame/dispatch.h"
#include "support/unit_env.h"

namespace {

// Cleared before each dispatch, so it stays empty when no handler runs.
std::string g_called;
std::string g_next_argument;

int Record(const char* name, CmdLineParam* cursor)
{
    g_called = name;
    char* next = nullptr;
    cursor->GetNextParam(next);
    // next is null when the cursor has nothing left, so the empty string is stored instead.
    g_next_argument = next != nullptr ? next : "";
    return 42;
}
int Param(CmdLineParam* c) { return Record("paramlog", c); }
int Full(CmdLineParam* c) { return Record("fulldevlog", c); }
int Fast(CmdLineParam* c) { return Record("fastdevlog", c); }

const ToolEntry kTable[] = {
    {"paramlog", Param},
    {"fulldevlog", Full},
    {"fastdevlog", Fast},
};

struct DispatchCase {
    std::vector<const char*> args;  // after the program name
    const char* called;             // "" when no tool runs
};

TEST(DebugTool, DispatchesOnTheWholeNameRegardlessOfCase)
{
    // Prefixes and extensions of a name ("fastdev", "fastdevlog2") do not match, and neither do an
    // empty argument or no argument at all.
    const DispatchCase cases[] = {
        {{"fastdevlog", "/fs/usb1"}, "fastdevlog"},
        {{"FASTDEVLOG", "/fs/usb1"}, "fastdevlog"},
        {{"ParamLog"}, "paramlog"},
        {{"fulldevlog"}, "fulldevlog"},
        {{"fastdev"}, ""},
        {{"fastdevlog2"}, ""},
        {{"param"}, ""},
        {{""}, ""},
        {{}, ""},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
        std::vector<char*> argv = {const_cast<char*>("logtrawler")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        // The count leaves out the trailing null pointer pushed above.
        CmdLineParam cursor(static_cast<int>(argv.size()) - 1, argv.data());
        DebugTool dispatcher(kTable, 3);
        g_called.clear();
        int result = 0;
        std::string out = lt_test::CaptureStdout([&] { result = dispatcher.Dispatch(&cursor); });
        EXPECT_EQ(g_called, c.called);
        if (*c.called != '\0') {
            EXPECT_EQ(result, 42);
            EXPECT_EQ(out, "");
            // Proves the handler got the cursor already past the tool name.
            EXPECT_EQ(g_next_argument, c.args.size() > 1 ? c.args[1] : "");
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out, "Unknown parameter!!!\n");
        }
    }
}

TEST(DebugTool, AnEmptyTableRunsNothing)
{
    char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>("paramlog"), nullptr};
    CmdLineParam cursor(2, argv);
    // A count of 0 makes the table empty even though it holds three entries, so even "paramlog" is
    // unknown.
    DebugTool dispatcher(kTable, 0);
    g_called.clear();
    std::string out = lt_test::CaptureStdout([&] { EXPECT_EQ(dispatcher.Dispatch(&cursor), -1); });
    EXPECT_EQ(out, "Unknown parameter!!!\n");
    EXPECT_EQ(g_called, "");
}

}  // namespace
