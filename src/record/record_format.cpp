/*
 * Converts between the record's values and their text: run endings and step outcomes to their
 * names, milliseconds to ISO UTC text, bytes to lowercase hex and back, and arbitrary bytes to
 * well-formed UTF-8. It also writes and parses manifest lines in sha256sum's format, escaping
 * backslash, newline and carriage return in names. It checks digests, tool names, run folder names
 * and relative paths as well. Every UTF-8 check rests on Utf8SequenceAt, and every hex reading
 * rests on the same lowercase-only digits.
 */
#include "record/record_format.h"

#include <cstdio>
#include <ctime>
#include <time.h>

namespace {

struct EndingName {
    RunEnding ending;
    const char* text;
};

// One table serves both directions, so a name added here is both written and accepted.
const EndingName kEndings[] = {
    {RunEnding::kRunning, "running"},
    {RunEnding::kCompleted, "completed"},
    {RunEnding::kStickFull, "stick full"},
    {RunEnding::kStoppedBySignal, "stopped by signal"},
    {RunEnding::kStickPulled, "stick pulled"},
    {RunEnding::kAbnormal, "abnormal"},
};

}  // namespace

// Returns the length of the well-formed sequence starting at at, or 0 for a continuation byte, for
// 0xC0, 0xC1 or 0xF5 and above as the first byte, for a sequence cut off by the end, or for a bad
// following byte.
size_t Utf8SequenceAt(const std::string& s, size_t at)
{
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;  // overlong
        if (c == 0xED)
            high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (at + length > s.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(s[at + i]);
        // Only the second byte has a narrowed range. E0 80 80 fails here because an E0 needs at
        // least A0 next, and ED A0 80 fails because an ED allows at most 9F.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

std::string ShownAsUtf8(const std::string& bytes)
{
    std::string shown;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = Utf8SequenceAt(bytes, at);
        // A byte that starts no sequence becomes one replacement, and the scan resumes at the next
        // byte, so the valid text after it is kept.
        if (n == 0) {
            shown += "\xEF\xBF\xBD";
            ++at;
        } else {
            shown.append(bytes, at, n);
            at += n;
        }
    }
    return shown;
}

std::string HexOfBytes(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        // Writes the high nibble first, in lowercase: the byte 0x4A becomes "4a".
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Uppercase digits are not accepted, so FromHex and IsSha256Hex take only the lowercase that
    // HexOfBytes writes.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string* bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}


bool NeedsEscape(char c)
{
    return c == '\\' || c == '\n' || c == '\r';
}

// The escaped name of a manifest line; false for an escape sha256sum never
// writes.
bool Unescape(const std::string& text, std::string* path)
{
    path->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            return false;  // sha256sum writes it as "\r"
        if (text[i] != '\\') {
            path->push_back(text[i]);
            continue;
        }
        // A backslash at the very end escapes nothing and fails the line.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': path->push_back('\\'); break;
        case 'n': path->push_back('\n'); break;
        case 'r': path->push_back('\r'); break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

const char* RunEndingText(RunEnding ending)
{
    for (const EndingName& e : kEndings) {
        if (e.ending == ending)
            return e.text;
    }
    // A value outside the table is named as abnormal.
    return "abnormal";
}

bool ParseRunEnding(const std::string& text, RunEnding* ending)
{
    for (const EndingName& e : kEndings) {
        // Only an exact, case-sensitive match counts, and on false *ending is left as it was.
        if (text == e.text) {
            *ending = e.ending;
            return true;
        }
    }
    return false;
}

const char* StepOutcomeText(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::kDone: return "done";
    case StepOutcome::kFailed: return "failed";
    case StepOutcome::kSkipped: return "skipped";
    case StepOutcome::kTimedOut: return "timed out";
    }
    // This is reached only for a value outside the enumerators, which is named failed.
    return "failed";
}

int64_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string IsoUtc(int64_t ms)
{
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm t;
    if (gmtime_r(&seconds, &t) == nullptr)
        return "";
    char text[64];
    // The milliseconds come from ms % 1000, and the rest comes from the UTC calendar time of the
    // whole seconds.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string ManifestLine(const std::string& path, const std::string& sha256_hex)
{
    bool escaped = false;
    std::string name;
    name.reserve(path.size());
    for (char c : path) {
        if (!NeedsEscape(c)) {
            name.push_back(c);
            continue;
        }
        escaped = true;
        name.push_back('\\');
        name.push_back(c == '\\' ? '\\' : c == '\n' ? 'n' : 'r');
    }
    std::string line;
    line.reserve(name.size() + sha256_hex.size() + 4);
    // As sha256sum does, a line whose name needed any escape starts with a backslash, so the
    // reader knows to undo the escapes; a newline in the path is written as a backslash and n.
    if (escaped)
        line.push_back('\\');
    line += sha256_hex;
    line += "  ";
    line += name;
    line.push_back('\n');
    return line;
}

bool ParseManifestLine(const std::string& line, std::string* path, std::string* sha256_hex)
{
    size_t at = 0;
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped)
        at = 1;
    // The line needs at least 64 hex digits, two spaces and one character of name, all shifted by
    // one after a leading backslash.
    if (line.size() < at + 64 + 3 || line.compare(at + 64, 2, "  ") != 0)
        return false;
    *sha256_hex = line.substr(at, 64);
    if (!IsSha256Hex(*sha256_hex))
        return false;
    // The name runs to the end of the string, so a trailing newline would become part of it.
    const std::string name = line.substr(at + 66);
    if (escaped) {
        if (!Unescape(name, path))
            return false;
    } else {
        // Unescaped lines hold the name as it is; a backslash there means
        // the line was not written by sha256sum's rules.
        if (name.find('\\') != std::string::npos || name.find('\r') != std::string::npos)
            return false;
        *path = name;
    }
    return !path->empty();
}

bool IsUtf8(const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = Utf8SequenceAt(bytes, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

bool PathFromJson(const nlohmann::json& entry, std::string* path)
{
    if (!entry.is_object())
        return false;
    auto hex = entry.find("path_hex");
    // When path_hex is present it alone decides, so a bad or empty hex value fails without falling
    // back to path.
    if (hex != entry.end())
        return hex->is_string() && FromHex(hex->get<std::string>(), path) && !path->empty();
    auto text = entry.find("path");
    if (text == entry.end() || !text->is_string())
        return false;
    *path = text->get<std::string>();
    return !path->empty();
}

bool IsSha256Hex(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (HexValue(c) < 0)
            return false;
    }
    return true;
}

bool IsToolName(const std::string& text)
{
    for (const char* tool : kToolNames) {
        if (text == tool)
            return true;
    }
    return false;
}

bool IsRunFolderName(const std::string& name)
{
    constexpr size_t kStampDigits = 14;
    const size_t underscore = name.rfind('_');
    // The last underscore splits the name, so a tool name may itself hold underscores, and exactly
    // 14 digits must follow it.
    if (underscore == std::string::npos || name.size() - underscore - 1 != kStampDigits)
        return false;
    for (size_t i = underscore + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    // A name such as "x_12345678901234" passes only if "x" is one of kToolNames.
    return IsToolName(name.substr(0, underscore));
}

size_t Utf8SequenceLength(const std::string& bytes, size_t at)
{
    return Utf8SequenceAt(bytes, at);
}

bool IsPathInsideFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        // Empty parts reject a doubled or trailing slash, and "." or ".." parts reject staying put
        // or climbing out: "a/b" passes, while "a/b/" and "a/../b" do not.
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}
