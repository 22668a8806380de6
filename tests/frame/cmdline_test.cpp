/*
 * Checks CmdLineParam, a cursor over argv that skips the program name and hands out the arguments
 * one at a time, and the free function IsNumber. A table of single arguments fixes what IsNumber
 * says of each one, what GetNextNumber and GetNextFlag return and write, and whether the cursor
 * moved past it. Two further tests cover cursors that have nothing to hand out and a mixed run of
 * reads.
 */
#include <gtest/gtest.h>

#include "frame/cmdline.h"

namespace {

// One row per argument, giving the expected results of each call on a fresh cursor built from the
// program name, that argument and "next".
struct CursorCase {
    const char* arg;
    int is_number;       // IsNumber(arg)
    int number_rc;       // GetNextNumber result
    int number;          // its out-parameter
    int flag_rc;         // GetNextFlag result on a fresh cursor
    int flag;            // its out-parameter
    bool flag_consumed;  // GetNextFlag moved past the argument
};

// The rows trace the rules. "12.7" is numeric and reads as 12, and "99999999999" reads as
// 2147483647. A sign, a trailing space or a second dot makes the text non-numeric, so
// GetNextNumber returns -1 and writes -1. Only 0 and 1 make GetNextFlag return 0.
const CursorCase kCases[] = {
    {"0", 1, 0, 0, 0, 0, true},
    {"1", 1, 0, 1, 0, 1, true},
    {"2", 1, 0, 2, -1, 0, true},  // a number above 1 is consumed, flag stays 0
    {"007", 1, 0, 7, -1, 0, true},
    {"12.7", 1, 0, 12, -1, 0, true},
    {".5", 1, 0, 0, 0, 0, true},
    {"", 1, 0, 0, 0, 0, true},  // the empty text is numeric and reads as 0
    {"1.2.3", 0, -1, -1, -1, 0, false},
    {"-5", 0, -1, -1, -1, 0, false},
    {"+5", 0, -1, -1, -1, 0, false},
    {"abc", 0, -1, -1, -1, 0, false},
    {"5 ", 0, -1, -1, -1, 0, false},
    {"/fs/usb1", 0, -1, -1, -1, 0, false},
    {"99999999999", 1, 0, 2147483647, -1, 0, true},
};

TEST(CmdLineParam, NumbersAndFlagsFollowTheirRules)
{
    for (const CursorCase& c : kCases) {
        SCOPED_TRACE(std::string("argument '") + c.arg + "'");
        EXPECT_EQ(IsNumber(c.arg), c.is_number);

        char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>(c.arg),
                        const_cast<char*>("next"), nullptr};
        CmdLineParam numbers(3, argv);
        // Preset to 12345 so the check proves that GetNextNumber writes its out-parameter on both
        // success and failure.
        int number = 12345;
        EXPECT_EQ(numbers.GetNextNumber(number), c.number_rc);
        EXPECT_EQ(number, c.number);
        char* rest = nullptr;
        // Reading the next parameter shows where the cursor stands: past the argument on success,
        // still on it after a failed number read.
        ASSERT_EQ(numbers.GetNextParam(rest), 0);
        EXPECT_STREQ(rest, c.number_rc == 0 ? "next" : c.arg);  // a failed read stays put

        // A second cursor over the same argv is needed, because the first one has already moved.
        CmdLineParam flags(3, argv);
        int flag = 12345;
        EXPECT_EQ(flags.GetNextFlag(flag), c.flag_rc);
        EXPECT_EQ(flag, c.flag);
        ASSERT_EQ(flags.GetNextParam(rest), 0);
        EXPECT_STREQ(rest, c.flag_consumed ? "next" : c.arg);
    }
}

TEST(CmdLineParam, EmptyCursorsHandOutNothing)
{
    char* argv[] = {const_cast<char*>("logtrawler"), nullptr};
    CmdLineParam only_program(1, argv);
    // A negative count, a null vector and a default-built cursor must each behave like a cursor
    // holding only the program name.
    CmdLineParam negative(-3, argv);
    CmdLineParam null_vector(5, nullptr);
    CmdLineParam empty;
    for (CmdLineParam* cursor : {&only_program, &negative, &null_vector, &empty}) {
        // param starts non-null so the check proves that a failed read sets it to null.
        char* param = argv[0];
        int number = 7, flag = 7;
        EXPECT_EQ(cursor->GetNextParam(param), -1);
        EXPECT_EQ(param, nullptr);
        EXPECT_EQ(cursor->GetNextNumber(number), -1);
        EXPECT_EQ(number, -1);
        EXPECT_EQ(cursor->GetNextFlag(flag), -1);
        // On failure GetNextFlag leaves its flag at 0, while GetNextNumber leaves -1.
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(IsNumber(nullptr), 0);
}

TEST(CmdLineParam, HandsOutArgumentsInOrderAndStopsAtTheEnd)
{
    char* argv[] = {const_cast<char*>("logtrawler"), const_cast<char*>("autolog"),
                    const_cast<char*>("60"), const_cast<char*>("/fs/usb1"), nullptr};
    CmdLineParam cursor(4, argv);
    char* p = nullptr;
    int n = 0;
    ASSERT_EQ(cursor.GetNextParam(p), 0);
    EXPECT_STREQ(p, "autolog");
    ASSERT_EQ(cursor.GetNextNumber(n), 0);
    EXPECT_EQ(n, 60);
    // "/fs/usb1" is not numeric, so this read fails without moving, and the next GetNextParam
    // still gets the path.
    EXPECT_EQ(cursor.GetNextNumber(n), -1);
    ASSERT_EQ(cursor.GetNextParam(p), 0);
    EXPECT_STREQ(p, "/fs/usb1");
    EXPECT_EQ(cursor.GetNextParam(p), -1);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
