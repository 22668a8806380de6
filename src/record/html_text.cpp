/*
 * Turns log and file data into text for the HTML pages of the record, and numbers into short
 * readable forms. AppendText is the core escaper: it writes each byte as itself, a markup
 * reference, a visible control picture or a replacement mark, so any byte string can be shown.
 * AppendHref and AppendFileLink build on it for links, while Shortened, BytesText, DurationText,
 * CountText and CountOf format values for display.
 */
#include "record/html_text.h"

#include <cinttypes>
#include <cstdio>

#include "record/record_format.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// U+2400 to U+241F picture the C0 controls, U+2421 the delete.
void AppendControlPicture(std::string& out, unsigned char c)
{
    // Every picture lies between U+2400 and U+2421, so it always takes three UTF-8 bytes; a tab
    // (0x09) gives U+2409, written as E2 90 89.
    const unsigned picture = c == 0x7F ? 0x2421 : 0x2400 + c;
    out.push_back(static_cast<char>(0xE0 | (picture >> 12)));
    out.push_back(static_cast<char>(0x80 | ((picture >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (picture & 0x3F)));
}

// The reference for a character HTML gives a meaning to; null for others.
const char* MarkupReference(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    }
    return nullptr;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void AppendText(std::string& out, const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                AppendControlPicture(out, c);
            else if (const char* reference = MarkupReference(static_cast<char>(c)))
                out += reference;
            else
                out.push_back(static_cast<char>(c));
            ++at;
            continue;
        }
        // A byte that begins no valid sequence (n is 0) is replaced by U+FFFD and only that one
        // byte is skipped, so the bytes after it are read afresh.
        const size_t n = Utf8SequenceAt(bytes, at);
        if (n == 0) {
            out += kReplacement;
            ++at;
        } else {
            out.append(bytes, at, n);
            at += n;
        }
    }
}

bool AppendHref(std::string& out, const std::string& path)
{
    // A path that fails this test gets no link, and the caller falls back to plain text.
    if (!IsPathInsideFolder(path))
        return false;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (IsUnreserved(c) || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return true;
}

void AppendFileLink(std::string& out, const std::string& path)
{
    std::string href;
    if (!AppendHref(href, path)) {
        AppendText(out, path);
        return;
    }
    out += "<a href=\"" + href + "\">";
    AppendText(out, path);
    out += "</a>";
}

std::string Shortened(const std::string& text, size_t count)
{
    size_t cut = 0;  // where the first count - 1 characters end
    size_t characters = 0;
    // Invalid bytes count as one character each, as in AppendText.
    for (size_t at = 0; at < text.size(); ++characters) {
        if (characters + 1 == count)
            cut = at;
        const size_t n = Utf8SequenceAt(text, at);
        at += n == 0 ? 1 : n;
    }
    // A count of 0 leaves the text as it is. Otherwise the result is count characters long:
    // "abcdef" with count 4 becomes "abc" and an ellipsis.
    if (characters <= count || count == 0)
        return text;
    return text.substr(0, cut) + "\xE2\x80\xA6";  // U+2026
}

std::string BytesText(uint64_t bytes)
{
    char text[32];
    if (bytes < 1024) {
        snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
        return text;
    }
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // The unit stops at EiB however large the value is. 1536 gives "1.5 KiB", and 1048576 gives
    // "1.0 MiB".
    while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string DurationText(int64_t ms)
{
    char text[48];
    if (ms < 0)
        ms = 0;
    // Tenths of a second are cut off, not rounded: 1234 gives "1.2 s", 125000 gives "2 min 05 s"
    // and 3725000 gives "1 h 02 min".
    if (ms < 1000)
        snprintf(text, sizeof text, "%" PRId64 " ms", ms);
    else if (ms < 60000)
        snprintf(text, sizeof text, "%" PRId64 ".%" PRId64 " s", ms / 1000, ms % 1000 / 100);
    else if (ms < 3600000)
        snprintf(text, sizeof text, "%" PRId64 " min %02" PRId64 " s", ms / 60000, ms / 1000 % 60);
    else
        snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", ms / 3600000, ms / 60000 % 60);
    return text;
}

std::string CountText(uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it, counted
        // from the right: 1234567 gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string CountOf(uint64_t count, const char* noun)
{
    // Only a count of exactly 1 keeps the noun singular, so 0 gives "0 files".
    return CountText(count) + " " + noun + (count == 1 ? "" : "s");
}
