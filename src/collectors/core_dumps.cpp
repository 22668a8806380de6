#include "collectors/core_dumps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "collectors/folder_entries.h"
#include "frame/output_folder.h"
#include "frame/stick_files.h"
#include "frame/terminal_output.h"
#include "frame/util_log.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"
#include "transfer/gzip_check.h"

namespace {

// Result of an entry that was passed over: the last copy's result stands.
constexpr int kPassedOver = 1;

bool MakeDumpFolder(const char* destination)
{
    if (DirectoryExists(destination) == 1)
        return true;
    if (MakeStickFolder(destination) == 0)
        return true;
    PrintfOnStandardOutput("Error : Failed to create folder - %s Error No %s\n", destination,
                           strerror(errno));
    return false;
}

// True when the stick's copy is missing or its size differs from the dump's;
// an entry whose status cannot be read is passed over.
bool CopyIsStale(const char* source, const char* copy)
{
    if (FileExists(copy) == 0)
        return true;
    struct stat dump, stick;
    if (stat(source, &dump) != 0 || stat(copy, &stick) != 0)
        return false;
    if (dump.st_size == stick.st_size)
        return false;
    UtilLog("Size not equal, so copying the core dump again!\n");
    return true;
}

int CopyDump(const char* source_folder, const char* destination_folder, const char* name)
{
    char source[255] = {};
    char destination[255] = {};
    if (!JoinEntryPath(source, source_folder, name) ||
        !JoinEntryPath(destination, destination_folder, name))
        return kPassedOver;
    if (!CopyIsStale(source, destination))
        return kPassedOver;
    // gzip would wait for ever on a FIFO; what is no file is refused by the
    // copy with its own line, untested.
    struct stat status;
    if (stat(source, &status) == 0 && IsCopyableType(status.st_mode))
        VerifyCoreGz(source, destination_folder);
    return DebugUtilCopyFile(source, destination);
}

}  // namespace

int CopyCoreDumps(const char* source, const char* destination)
{
    DIR* dumps = opendir(source);
    if (dumps == nullptr)
        return 0;
    if (!MakeDumpFolder(destination)) {
        closedir(dumps);
        return -1;
    }
    int result = 0;
    VisitEntries(dumps, [&](const char* name) {
        const int copied = CopyDump(source, destination, name);
        if (copied != kPassedOver)
            result = copied;
    });
    return result;
}

void VerifyCoreGz(const char* path, const char* folder)
{
    if (strstr(path, "core.gz") == nullptr)
        return;
    RunGzipTest(path, folder);
}
