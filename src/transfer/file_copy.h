#ifndef LOGTRAWLER_TRANSFER_FILE_COPY_H
#define LOGTRAWLER_TRANSFER_FILE_COPY_H

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "frame/stick_folder.h"

// Transfer buffer of CopyStream; holds nothing between calls.
extern char g_read_buffer[32768];

// Whole-file copy of a regular file or block device. The source is opened
// first: when it cannot be, the destination stays as it was. On success the
// destination carries the source's modification time and is on the device.
// 0, or -1 after the failure lines; a destination that fails for want of
// space runs the I/O error policy after them.
int DebugUtilCopyFile(const char* source, const char* destination);

// The guarded copy: refuses a missing source, one that is no file, and a
// destination that is up to date (CopyIsUpToDate: the source's size and
// modification time) or is no file at all (a link, a FIFO, a device: left
// as it is, with a line); tests compressed core dumps with gzip first;
// failed copies go to the I/O error policy. 0 or -1; may let the policy's
// exception pass.
int DebugToolCopyFile(const char* source, const char* destination);

// The copies onto the file `name` of `folder`, a stick folder held open, so
// that no link in the folder's place or on the way to it can take the copy
// elsewhere; `destination` is the file's whole path, for the lines. A folder
// that could not be opened fails the copy as a failed open of the file would.
int DebugToolCopyFileInto(const char* source, const StickFolder& folder, const char* name,
                          const char* destination);
int DebugUtilCopyFileInto(const char* source, const StickFolder& folder, const char* name,
                          const char* destination);
int DebugToolCopyFileDiffInto(const char* source, const StickFolder& folder, const char* name,
                              const char* destination);

// DebugToolCopyFile for a walk that flushes the stick itself, once for many
// files: the copy is complete and carries its source's time, but is not yet
// on the device when this returns. `written` gets the size of a copy made.
int CopyFileForWalk(const char* source, const char* destination, long long* written);

// Appends to `destination` what `source` holds beyond the destination's
// length, or makes a fresh copy when there is none. A copy that already holds
// as many bytes as the source costs no open, no copy and no flush. 0 also
// when a path is null, the source cannot be opened or the destination cannot
// be created; -1 when a seek or the copy failed.
int DebugToolCopyFileDiff(const char* source, const char* destination);

// DebugToolCopyFileDiff for a source whose status is already at hand (the
// folder mirror has just read it). With `flush_pending` the copy leaves the
// flush to its caller and sets the flag when it wrote anything: a walk then
// flushes the stick once for all its files.
int CopyFileTail(const char* source, const char* destination, const struct stat& source_status,
                 bool* flush_pending = nullptr);

// True when a tail copy with the status `copy` already holds every byte the
// tail copy would read from a source with the status `source`.
bool TailAlreadyCopied(const struct stat& source, const struct stat& copy);

// Copies `in` from where it stands to its end onto `out`. 0 when all of it
// was written; -1 for a null stream, a failed write or a read that stopped
// before the end. The streams stay open; their buffered bytes are the
// caller's to write out.
int CopyStream(FILE* in, FILE* out);

// CRC-32 of a whole file or block device into `crc`, kept as the complement
// of the usual CRC-32 (abc gives 0xCADBBE3D, nothing 0xFFFFFFFF). 0, or -1
// with `crc` holding the value reached so far.
int GetFileCRC(const char* path, uint32_t& crc);

#endif
