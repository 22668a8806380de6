/*
 * Bounded formatting and a character check for text that ends up in paths on the stick.
 */
#include "frame/path_format.h"

#include <cstdarg>
#include <cstdio>

bool IsLettersAndDigits(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool FormatPath(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int needed = vsnprintf(buffer, size, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, so a value of size or more means the text was cut.
    return needed >= 0 && static_cast<size_t>(needed) < size;
}
