#ifndef LOGTRAWLER_PLATFORM_MONOTONIC_CLOCK_H
#define LOGTRAWLER_PLATFORM_MONOTONIC_CLOCK_H

#include <cstdint>

// Milliseconds of a clock that never goes back (limits, deadlines, the
// status line's times).
int64_t MonotonicClockMs();

#endif
