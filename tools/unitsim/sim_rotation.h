#ifndef LOGTRAWLER_UNITSIM_SIM_ROTATION_H
#define LOGTRAWLER_UNITSIM_SIM_ROTATION_H

// Where the unit's PAS component keeps its debug log and backups.
constexpr char kKeldLogs[] = "/fs/rwdata/keldlogs";

// Rotates "pas_debug.log" in `folder` as the unit's PAS component does:
// backup 18 becomes 19 (replacing it), and so down to backup 0 becoming 1,
// then the live log becomes backup 0 and a new live log is started. Each
// move is published on "PasDbg/RotateLog" (id 19, RotateLogData with both
// full paths) right after it is made. 0, or 1 when the folder is missing,
// its paths do not fit a RotateLogData, or a move failed.
int RotatePasDebugLogs(const char* folder);

#endif
