#ifndef LOGTRAWLER_COLLECTORS_PAS_REPAIR_H
#define LOGTRAWLER_COLLECTORS_PAS_REPAIR_H

#include <cstdint>
#include <map>
#include <string>

// The PAS debug logs of a folder: bare entry name to the checksum GetFileCRC
// leaves for the file, in byte-wise name order (backup 10 before backup 2).
typedef std::map<std::string, uint32_t> PasDebugLogMap;

// True when `text` begins with `prefix` (byte-wise).
bool StartsWith(const char* text, const char* prefix);

// The entries of `path` whose names begin with "pas_debug.log"; an empty map
// when the folder cannot be opened.
PasDebugLogMap ScanPasDebugLogs(const char* path);

// Brings the stick's copies of the PAS debug logs, "<folder>/rwdata/keldlogs",
// in line with the unit's "/fs/rwdata/keldlogs" after a rotation: a copy
// whose content now carries another name on the unit takes that name, stale
// copies are replaced, missing ones copied. Every move is planned from the
// two folders as they were before any change, so that no step overwrites or
// removes a copy whose content a later step still needs. Copies whose
// content and name appear nowhere on the unit are left alone. The stick's
// folder is entered from the output folder without following a link, and
// every rename, removal and copy is made by name from its descriptor. May
// let the I/O error policy's exception pass.
void HandlePasDebugLogRotation(const char* folder);

#endif
