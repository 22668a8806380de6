#include "sim_say.h"

#include <cstdarg>
#include <cstdio>

void Say(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One call per line keeps the lines of the service threads apart.
    printf("unitsim: %s\n", line);
    fflush(stdout);
}
