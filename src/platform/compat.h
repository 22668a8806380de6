// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_COMPAT_H
#define LOGTRAWLER_PLATFORM_COMPAT_H

#include <cstddef>

// Case-insensitive comparison of two whole strings (the unit library's
// strcmpi): 0 when they are equal but for case.
int strcmpi(const char* a, const char* b);

// Reads `numblks` blocks of `blksize` bytes starting at block number `block`
// (offsets in 64 bits). Returns the number of whole blocks read, or -1 when
// the first read fails.
int readblock(int fd, size_t blksize, unsigned block, int numblks, void* buff);

// Puts everything written to the file system holding `fd` on its device (one
// call for all the files a walk has written). 0, or -1 with errno.
int syncfs_compat(int fd);

#endif
