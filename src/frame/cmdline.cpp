/*
 * Hands out the process's arguments in order through CmdLineParam, whose index starts at 1 and
 * moves only when an accessor succeeds. GetNextNumber checks the next argument with IsNumber
 * before converting it, so a refused number leaves the cursor in place. GetNextFlag builds on
 * GetNextNumber, so a number above 1 has already been taken when it is refused.
 */
#include "frame/cmdline.h"

#include <climits>
#include <cstdlib>

int IsNumber(const char* text)
{
    if (text == nullptr)
        return 0;
    bool dot_seen = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9')
            continue;
        // A second dot ends the scan, so "1.2.3" is not numeric; "." and "5." are numeric, and
        // NumericValue reads them as 0 and 5.
        if (*p == '.' && !dot_seen) {
            dot_seen = true;
            continue;
        }
        return 0;
    }
    return 1;
}

namespace {

// atoi of a numeric text, without atoi's undefined result on overflow: a
// value beyond INT_MAX is held at INT_MAX ("12.7" still gives 12, "" gives 0).
int NumericValue(const char* text)
{
    long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

CmdLineParam::CmdLineParam() : argv(nullptr), argc(0), index(0) {}

CmdLineParam::CmdLineParam(int argc_in, char** argv_in) : argv(nullptr), argc(0), index(0)
{
    // With no argument after the program name, argv stays null and every accessor fails at once.
    if (argv_in != nullptr && argc_in > 1) {
        argv = argv_in;
        argc = argc_in;
        index = 1;
    }
}

CmdLineParam::~CmdLineParam()
{
    argv = nullptr;
    argc = 0;
    index = 0;
}

int CmdLineParam::GetNextParam(char*& param)
{
    param = nullptr;
    if (argv == nullptr || index >= argc)
        return -1;
    param = argv[index++];
    return 0;
}

int CmdLineParam::GetNextNumber(int& number)
{
    number = -1;
    if (argv == nullptr || index >= argc || !IsNumber(argv[index]))
        return -1;
    number = NumericValue(argv[index++]);
    return 0;
}

int CmdLineParam::GetNextFlag(int& flag)
{
    flag = 0;
    int number = 0;
    if (GetNextNumber(number) != 0 || number > 1)
        return -1;
    flag = number;
    return 0;
}
