/*
 * Prints that the named tool is not built and returns -1.
 */
#include <cstdio>

#include "tools/tools.h"

int ToolNotBuiltYet(const char* name)
{
    printf("%s is not built yet\n", name);
    return -1;
}
