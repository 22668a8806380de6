#ifndef LOGTRAWLER_FRAME_PATH_FORMAT_H
#define LOGTRAWLER_FRAME_PATH_FORMAT_H

#include <cstddef>

// The size the unit's paths and command texts are formatted into: at most
// 253 characters, cut there where the caller accepts a cut.
constexpr size_t kPathTextSize = 254;

// snprintf into a fixed path buffer of `size` bytes. Returns true when the
// whole text fitted; otherwise the buffer holds the text cut at size - 1
// characters. Callers that cut paths on purpose ignore the result; callers
// that must not use a cut path refuse it.
bool FormatPath(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// True when each of the first `length` characters of `text` is a letter
// A-Z a-z or a digit: a text from the unit or a message that goes into a
// file name can then hold no "/" and no dot.
bool IsLettersAndDigits(const char* text, size_t length);

#endif
