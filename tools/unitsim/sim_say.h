#ifndef LOGTRAWLER_UNITSIM_SIM_SAY_H
#define LOGTRAWLER_UNITSIM_SIM_SAY_H

// One line of the simulator's report on standard output, "unitsim: " first,
// flushed at once so that a reader of a redirected output sees it in time.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
