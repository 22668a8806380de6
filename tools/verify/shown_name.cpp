/*
 * Turns a name's bytes into printable UTF-8 in one pass: each step takes one UTF-8 sequence,
 * writes the backslash and three whitespace controls as letter escapes, writes other control
 * sequences and stray bytes as \xHH per byte, and copies everything else unchanged.
 */
#include "verify/shown_name.h"

#include <cstdio>

#include "record/record_format.h"

namespace {

void AppendHex(const std::string& bytes, size_t at, size_t count, std::string* shown)
{
    for (size_t i = 0; i < count; ++i) {
        char hex[5];
        // Each byte becomes four characters, so 0x1b gives "\x1b"; hex has room for those four
        // plus the terminating NUL.
        snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(bytes[at + i]));
        *shown += hex;
    }
}

// True for a sequence that is a control character: C0, DEL, or C1
// (U+0080 to U+009F, which some terminals obey as escapes).
bool IsControl(const std::string& bytes, size_t at, size_t length)
{
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (length == 1)
        return c < 0x20 || c == 0x7f;
    // A well-formed two-byte sequence from C2 80 to C2 9F is U+0080 to U+009F, while C2 A0 and
    // above are printable.
    return length == 2 && c == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) < 0xa0;
}

}  // namespace

std::string ShownName(const std::string& bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, at);
        const char c = bytes[at];
        if (length == 0) {
            AppendHex(bytes, at, 1, &shown);
            ++at;
            continue;
        }
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (IsControl(bytes, at, length))
            AppendHex(bytes, at, length, &shown);
        else
            shown.append(bytes, at, length);
        at += length;
    }
    return shown;
}
