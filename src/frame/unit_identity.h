#ifndef LOGTRAWLER_FRAME_UNIT_IDENTITY_H
#define LOGTRAWLER_FRAME_UNIT_IDENTITY_H

// The unit's electronic serial number as this run read it from the unit, for
// the run's record: the collectors that read it note it here.
constexpr unsigned kUnitEsnSize = 20;  // 8 characters and NULs

// Keeps `esn` when it is a text of letters and digits (anything else was no
// readable ESN); the last one noted counts.
void NoteUnitEsn(const char* esn);

// The ESN noted during the run into `out`; false (and `out` empty) when none.
bool KnownUnitEsn(char (&out)[kUnitEsnSize]);

#endif
