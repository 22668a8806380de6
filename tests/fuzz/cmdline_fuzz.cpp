// The command line: IsNumber against its rule written out a second way, and
// the cursor's accessors against a model of the cursor, over arguments of
// any bytes; then the autolog tool's reading of its period and root.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/cmdline.h"
#include "fuzz_unit.h"
#include "tools/autolog.h"

namespace {

// Digits, and one dot at most, anywhere; the empty text too.
bool NumericByRule(const std::string& text)
{
    size_t dots = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots <= 1;
}

int ValueByRule(const std::string& text)
{
    long long value = 0;
    for (char c : text) {
        if (c == '.')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// Walks the cursor with the accessors `ops` names, checking each against
// where a model of the cursor stands.
void CheckCursor(const std::string& ops, std::vector<char*>& argv)
{
    CmdLineParam cursor(static_cast<int>(argv.size()), argv.data());
    size_t next = 1;
    for (char op : ops) {
        const bool more = next < argv.size();
        const bool numeric = more && NumericByRule(argv[next]);
        if (op % 3 == 0) {
            char* param = nullptr;
            lt_fuzz::Check(cursor.GetNextParam(param) == (more ? 0 : -1), "GetNextParam result");
            lt_fuzz::Check(param == (more ? argv[next] : nullptr), "GetNextParam hands out the next argument");
            next += more ? 1 : 0;
        } else if (op % 3 == 1) {
            int number = 0;
            lt_fuzz::Check(cursor.GetNextNumber(number) == (numeric ? 0 : -1), "GetNextNumber result");
            lt_fuzz::Check(number == (numeric ? ValueByRule(argv[next]) : -1), "GetNextNumber value");
            next += numeric ? 1 : 0;
        } else {
            int flag = 0;
            const bool is_flag = numeric && ValueByRule(argv[next]) <= 1;
            lt_fuzz::Check(cursor.GetNextFlag(flag) == (is_flag ? 0 : -1), "GetNextFlag result");
            lt_fuzz::Check(flag == (is_flag ? ValueByRule(argv[next]) : 0), "GetNextFlag value");
            next += numeric ? 1 : 0;
        }
    }
}

void CheckAutoLogArguments(std::vector<char*>& argv)
{
    CmdLineParam cursor(static_cast<int>(argv.size()), argv.data());
    int interval = 0;
    char* root = nullptr;
    ReadAutoLogArguments(&cursor, interval, root);
    lt_fuzz::Check(interval >= kAutoLogMinInterval && interval <= kAutoLogMaxInterval, "period within 5..120");
    const bool period = argv.size() > 1 && NumericByRule(argv[1]);
    const size_t at = period ? 2 : 1;
    lt_fuzz::Check(root == (at < argv.size() ? argv[at] : nullptr), "root follows the period");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Arguments are the NUL-separated pieces; the first one says which
    // accessors to call.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; pieces.size() < 16 && (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    if (pieces.size() < 16)
        pieces.push_back(text.substr(start));
    std::string program = "logtrawler";
    std::vector<char*> argv = {&program[0]};
    for (size_t i = 1; i < pieces.size(); ++i) {
        lt_fuzz::Check(IsNumber(pieces[i].c_str()) == (NumericByRule(pieces[i]) ? 1 : 0), "IsNumber rule");
        argv.push_back(&pieces[i][0]);
    }
    CheckCursor(pieces[0], argv);
    CheckAutoLogArguments(argv);
    return 0;
}
