#ifndef LOGTRAWLER_COLLECTORS_CORE_DUMPS_H
#define LOGTRAWLER_COLLECTORS_CORE_DUMPS_H

// Brings the stick's copy `destination` of the dump folder `source` up to
// date: a dump that is new or whose size changed since it was copied is
// tested (when compressed) and copied whole; one of the same size is left
// alone. The destination folder is created when missing. 0 when the source
// cannot be opened or nothing was copied, -1 when the destination cannot be
// created, else the result of the last copy. May let the I/O error policy's
// exception pass.
int CopyCoreDumps(const char* source, const char* destination);

// Tests the compressed dump `path` (one whose name holds "core.gz") with
// gzip, the verdict appended to "gzipoutput.txt" in `folder`. No shell is
// involved. Other paths are left alone.
void VerifyCoreGz(const char* path, const char* folder);

#endif
