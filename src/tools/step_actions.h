#ifndef LOGTRAWLER_TOOLS_STEP_ACTIONS_H
#define LOGTRAWLER_TOOLS_STEP_ACTIONS_H

// The collection steps more than one tool's table holds, each taking the
// output folder.

#include <cstddef>

// fastdevlog forms the paths of its files with room for 254 characters, one
// more than the other tools; the "Long" steps form theirs so.
constexpr size_t kFastDevPathSize = 255;

void SaveScreenshot(const char* folder);        // "screenshot.bmp"
void SaveDPSDump(const char* folder);           // "DPS"
void SaveDPSDumpLong(const char* folder);
void SaveDiskUsage(const char* folder);         // "df.log"
void SaveDiskUsageLong(const char* folder);
void SaveMmcActivity(const char* folder);       // "mmc_get_act.log"
void SaveMmcActivityLong(const char* folder);
// The pidin, audio arbitration and showmem snapshots, in that order.
void SaveProcessSnapshots(const char* folder);
void SaveInterrogatorLog(const char* folder);   // the update service's interrogator log

#endif
