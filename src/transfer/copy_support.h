#ifndef LOGTRAWLER_TRANSFER_COPY_SUPPORT_H
#define LOGTRAWLER_TRANSFER_COPY_SUPPORT_H

#include <sys/stat.h>
#include <sys/types.h>

// Pieces the file copies and the folder walks share.

// Regular files and block devices are read as files; a FIFO would block the
// run for ever and a character device such as /dev/zero would fill the stick.
bool IsCopyableType(mode_t mode);

// The "not copied" line for an entry of any other type, with its whole mode
// word as a signed decimal.
void LogNotCopied(const char* path, mode_t mode);

// "<folder>/<name>" into an entry path buffer; a path that does not fit is
// refused with a line, for a cut one would name another file.
bool JoinEntryPath(char (&path)[255], const char* folder, const char* name);

// True when `copy` holds what `source` holds as far as its status can tell:
// the same size, and the same modification time. A whole copy carries its
// source's time; a FAT stick keeps it in steps of two seconds (whole even
// seconds), so a copy whose time is such a step may be a second off its
// source. A copy whose time is finer than that shows a stick that kept it
// in full, and then only the full time is the same.
bool CopyIsUpToDate(const struct stat& copy, const struct stat& source);

// Closes `fd` (nothing for a negative one) and leaves errno as it was: the
// I/O error policy decides on the failure that came before the close.
void CloseKeepingErrno(int fd);

// Puts what was written to `fd` on the device. 0 when done or when the file
// system has nothing to flush (it does not support it); -1 with errno when
// the device refused, for then the copy is not there.
int FlushToDevice(int fd);

// Puts everything written to the file system that holds `folder` on its
// device. 0, or -1 with errno.
int FlushFileSystemOf(const char* folder);

// Puts everything the run wrote to its stick (the one holding its output
// folder) on the device, for a stick pulled right after the run's last line:
// the files that commands wrote and the utility log are flushed by nothing
// else. One flush of the stick's file system; nothing when there is no
// output folder or it has gone.
void FlushRunStick();

#endif
