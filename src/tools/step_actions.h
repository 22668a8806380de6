#ifndef LOGTRAWLER_TOOLS_STEP_ACTIONS_H
#define LOGTRAWLER_TOOLS_STEP_ACTIONS_H

// The collection steps more than one tool's table holds, each taking the
// output folder.

void SaveScreenshot(const char* folder);        // "screenshot.bmp"
void SaveDPSDump(const char* folder);           // "DPS"
void SaveDiskUsage(const char* folder);         // "df.log"
void SaveMmcActivity(const char* folder);       // "mmc_get_act.log"
// The pidin, audio arbitration and showmem snapshots, in that order.
void SaveProcessSnapshots(const char* folder);
void SaveInterrogatorLog(const char* folder);   // the update service's interrogator log

#endif
