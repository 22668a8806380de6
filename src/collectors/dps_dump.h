#ifndef LOGTRAWLER_COLLECTORS_DPS_DUMP_H
#define LOGTRAWLER_COLLECTORS_DPS_DUMP_H

#include <cstddef>
#include <cstdint>

// Size of a line of the dump, its NUL included.
constexpr size_t kDumpLineSize = 512;

// Writes the provisioning store and the DE Block to `path` as text, one
// value per line. Carries on past every failed read (the line shows zeros,
// the utility log says which value failed). The security keys appear only
// as fingerprints. A write that fails for want of space goes to the I/O
// error policy and so ends the run; other outcomes are only logged.
void WriteDPSDump(const char* path);

// Fills `line` with "<label> : [ ", one "%2x " item per byte and "]\n"; a
// count of 0 or less gives just the brackets. A line that would not fit is
// cut at kDumpLineSize - 1 characters.
void FormatByteArray(char (&line)[kDumpLineSize], const char* label, const uint8_t* bytes,
                     int count);

#endif
