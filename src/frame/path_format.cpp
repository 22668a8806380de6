#include "frame/path_format.h"

#include <cstdarg>
#include <cstdio>

bool FormatPath(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int needed = vsnprintf(buffer, size, format, args);
    va_end(args);
    return needed >= 0 && static_cast<size_t>(needed) < size;
}
