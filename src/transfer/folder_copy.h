#ifndef LOGTRAWLER_TRANSFER_FOLDER_COPY_H
#define LOGTRAWLER_TRANSFER_FOLDER_COPY_H

// Copies the tree `source` into `destination` (created when missing, its
// parent must exist) with the guarded file copy, each file framed by a
// time-stamped "+" and "-" line. A folder that leads back into the walk
// (through a symbolic link) is not entered again; an entry whose path would
// not fit a path buffer is left out with a line. 0 or -1.
int DebugUtilCopyFolder(const char* source, const char* destination);

// Mirrors the tree `source` into `destination` with the tail copy, so that
// an unchanged file costs two status reads. With `filter_by_boot`, files
// numbered by another boot than BOOT_COUNT are left out; without BOOT_COUNT
// nothing is. 0 or -1.
int DebugToolCopyFolderDiff(const char* source, const char* destination, bool filter_by_boot);

// Whether the log file `name` belongs to the boot `boot_count`, from the part
// of the name before its first '.': 0 when that part is the boot count, 1
// when it is no number (or there is no boot count), -1 when it is another
// number or empty.
int DebugToolMatchBootCount(const char* boot_count, const char* name);

#endif
