// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_COMPAT_H
#define LOGTRAWLER_PLATFORM_COMPAT_H

#include <cstddef>
#include <sys/types.h>

// Case-insensitive comparison of two whole strings (the unit library's
// strcmpi): 0 when they are equal but for case.
int strcmpi(const char* a, const char* b);

// Reads `numblks` blocks of `blksize` bytes starting at block number `block`
// (offsets in 64 bits). Returns the number of whole blocks read, or -1 when
// the first read fails.
int readblock(int fd, size_t blksize, unsigned block, int numblks, void* buff);

// Puts everything written to the file system holding `fd` on its device (one
// call for all the files a walk has written). 0, or -1 with errno. Without
// syncfs it flushes every file system, as sync does.
int syncfs_compat(int fd);

// Starts putting bytes [offset, offset + length) of `fd` on the device
// without waiting for them, and lets the cache drop them once written. Advice
// only: nothing happens where the platform has no such call, and a write
// that fails shows in the file's closing flush either way.
void writebehind_compat(int fd, off_t offset, off_t length);

#endif
