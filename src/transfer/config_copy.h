#ifndef LOGTRAWLER_TRANSFER_CONFIG_COPY_H
#define LOGTRAWLER_TRANSFER_CONFIG_COPY_H

// Copies what "/tmp/util_config.xml" lists for `section` into `folder`:
// every child of the root whose name begins with `section` is a section, its
// "copyfolder..." entries are folder trees, its "copyfile..." entries files,
// each landing under the last component of its path. The file is read
// without network access, entity substitution or external DTDs. Always 0.
int CopyfromConfig(const char* section, char* folder);

// The last component of `path` with its leading slash ("/fs/a/b" gives "/b",
// "/fs/a/" gives "/") into `tail` (255 bytes, cleared). -1 for an empty path,
// one without a slash past its first character, and for the components "."
// and "..", which would lead out of the folder the tail is put under.
int GetPathTail(const char* path, char* tail);

#endif
