#ifndef LOGTRAWLER_RECORD_HTML_TEXT_H
#define LOGTRAWLER_RECORD_HTML_TEXT_H

// The text of the index page. Everything the page shows that came from the
// unit or the stick (file names, VIN, ESN, log lines, times, whatever a
// damaged record holds) goes through AppendText, and every link through
// AppendHref: nothing of it reaches the page any other way.

#include <cstdint>
#include <string>

// Appends the bytes as HTML text, safe in element content and in a quoted
// attribute value alike: markup characters become references, a byte that
// is no part of well-formed UTF-8 becomes U+FFFD, and a control character
// its visible picture (a line feed shows as U+240A), so that a name shows
// as the bytes it has and can never become markup.
void AppendText(std::string& out, const std::string& bytes);

// Appends a path relative to the output folder as a relative URL: every
// byte but letters, digits, "-", ".", "_", "~" and the "/" between folders
// percent-encoded, so it can name no scheme, query or fragment. False, with
// nothing appended, for a path that could lead out of the folder (empty,
// absolute, or with an empty, "." or ".." part).
bool AppendHref(std::string& out, const std::string& path);

// A link to the path showing the path; the path as text alone when it
// could lead out of the folder.
void AppendFileLink(std::string& out, const std::string& path);

// At most `count` characters of the UTF-8 text, the last one an ellipsis
// when it had more; never cuts a sequence in two.
std::string Shortened(const std::string& text, size_t count);

// "512 B", "12.3 KiB", "4.0 GiB".
std::string BytesText(uint64_t bytes);

// "850 ms", "12.3 s", "4 min 05 s", "2 h 03 min".
std::string DurationText(int64_t ms);

// "100,000".
std::string CountText(uint64_t count);

// The count and the noun, plural but for one: "1 file", "10,000 files".
std::string CountOf(uint64_t count, const char* noun);

#endif
