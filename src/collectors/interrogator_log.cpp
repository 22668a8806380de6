#include "collectors/interrogator_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collectors/dps_reader.h"
#include "collectors/folder_entries.h"
#include "collectors/service_request.h"
#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "frame/unit_identity.h"
#include "frame/util_log.h"
#include "frame/vin_capture.h"
#include "transfer/copy_support.h"
#include "transfer/file_copy.h"

namespace {

// The status byte, at most 255 path characters and their NUL.
constexpr size_t kReplySize = 257;
constexpr size_t kESNSize = 20;  // the 8 ESN characters and NULs
constexpr size_t kRemovalLimit = 255;  // paths of files removed there
constexpr size_t kSuffixLength = 4;
// "Vaso_", the ESN, "_", the VIN and ".xml".
constexpr size_t kNameSize = 96;

// A reply is at hand when it came and fitted the buffer; its status byte is
// then read first.
bool ReplyAtHand(long length)
{
    return length > 0 && static_cast<size_t>(length) <= kReplySize;
}

// The path of a successful reply is used only when it ends within the reply.
bool PathEndsInReply(const char (&reply)[kReplySize], long length)
{
    return memchr(reply + 1, '\0', static_cast<size_t>(length) - 1) != nullptr;
}

void StoreInterrogatorLog(const char* folder, const char* source)
{
    if (DirectoryExists(folder) == 0)
        CreateFolder(folder);
    // Room for 254 characters of the folder and the whole name after them.
    char destination[512];
    FormatPath(destination, sizeof destination, "%.254s/Interrogator_Log.xml", folder);
    const StickFolder output(AT_FDCWD, folder);
    DebugToolCopyFileInto(source, output, "Interrogator_Log.xml", destination);
    PublishInterrogatorLog(source);
}

// The ESN goes into file names: read from the device, it could hold a "/"
// or dots, so anything but letters and digits makes it count as unread.
void ReadNameESN(char (&esn)[kESNSize])
{
    memset(esn, 0, sizeof esn);
    ReadDPSField(eESN, esn, sizeof esn - 1);
    if (!IsLettersAndDigits(esn, strlen(esn)))
        memset(esn, 0, sizeof esn);
    NoteUnitEsn(esn);
}

bool NameMatches(const char* name, const char* prefix, const char* suffix)
{
    const size_t length = strlen(name);
    const size_t prefix_length = strlen(prefix);
    if (length < prefix_length || length < kSuffixLength)
        return false;
    return strncmp(name, prefix, prefix_length) == 0 &&
           strcmp(name + length - kSuffixLength, suffix) == 0;
}

// DeleteMatchingFiles in a folder held open; `folder` is its path, for the
// lines. Each file is removed by its name in the folder, so that no link
// can lead a removal elsewhere.
void DeleteMatchingFilesIn(const StickFolder& held, const char* folder, const char* prefix,
                           const char* suffix)
{
    DIR* dir = held.List();
    if (dir == nullptr)
        return;
    VisitEntries(dir, [&](const char* name) {
        char path[256];
        // A cut path would name another file in the line.
        if (NameMatches(name, prefix, suffix) &&
            FormatPath(path, kRemovalLimit, "%s/%s", folder, name) &&
            RemoveStickFile(held, name) == 0)
            UtilLog("The file %s is deleted\n", path);
    });
}

// The whole path of the file `name` of the fixed folder, for the lines.
// Names are used whole or not at all: cut short, a path would name some
// other file.
bool FixedPath(char (&path)[256], const char* name)
{
    if (FormatPath(path, kPathTextSize, "%s/%s", update_path, name))
        return true;
    UtilLog("Path too long : %s not copied\n", path);
    return false;
}

// The copy holds the log: made just now, or found up to date and left as
// it was.
bool CopyIsCurrent(const char* source, const StickFolder& fixed, const char* name)
{
    struct stat from;
    struct stat to;
    return stat(source, &from) == 0 && StatStickFile(fixed, name, &to) == 0 &&
           S_ISREG(to.st_mode) && CopyIsUpToDate(to, from);
}

// Copies the log to the file `name` of the fixed folder. True when the
// folder now holds it: only then may the copies it replaces go, or the unit
// would be left with none.
bool StoreCopy(const char* source, const StickFolder& fixed, const char* name, const char* target)
{
    return DebugToolCopyFileInto(source, fixed, name, target) == 0 ||
           CopyIsCurrent(source, fixed, name);
}

void PublishUnderVin(const StickFolder& fixed, const char* source, const char* esn,
                     const char* vin)
{
    char target_name[kNameSize];
    char stale_name[kNameSize];
    snprintf(target_name, sizeof target_name, "Vaso_%s_%s.xml", esn, vin);
    snprintf(stale_name, sizeof stale_name, "Vaso_%s.xml", esn);
    char target[256];
    char stale[256];
    if (!FixedPath(target, target_name) || !FixedPath(stale, stale_name) ||
        !StoreCopy(source, fixed, target_name, target))
        return;
    if (RemoveStickFile(fixed, stale_name) == 0)
        UtilLog("The file %s is deleted\n", stale);
}

void PublishWithoutVin(const StickFolder& fixed, const char* source, const char* esn)
{
    char target_name[kNameSize];
    snprintf(target_name, sizeof target_name, "Vaso_%s.xml", esn);
    char target[256];
    if (!FixedPath(target, target_name) || !StoreCopy(source, fixed, target_name, target))
        return;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "Vaso_%s_", esn);
    DeleteMatchingFilesIn(fixed, update_path, prefix, ".xml");
}

}  // namespace

void CopyInterrogatorLog(const char* folder, int reply_limit_ms)
{
    UtilLog("CopyInterrogatorLog +\n");
    char reply[kReplySize] = {};
    const ServiceExchange exchange = {"USBUPDT_MID", 3, 4, reply_limit_ms};
    const long length = ExchangeWithService(exchange, reply, sizeof reply);
    if (ReplyAtHand(length)) {
        if (reply[0] == 0)
            UtilLog("Interrogator log generation unsuccessful\n");
        else if (PathEndsInReply(reply, length))
            StoreInterrogatorLog(folder, reply + 1);
    }
    UtilLog("CopyInterrogatorLog -\n");
}

void PublishInterrogatorLog(const char* source)
{
    char esn[kESNSize];
    ReadNameESN(esn);
    char vin[sizeof vinNum];
    CopyVin(vin);
    UtilLog("The esn is %s\n", esn);
    UtilLog("The VIN number is %s\n", vin);
    // The copy and the removals happen only in a folder of the stick itself,
    // reached from its descriptor. A missing folder fails the copy as ever.
    const StickFolder fixed = OpenRootFolder(update_path);
    if (!fixed.IsOpen() && fixed.cause() != ENOENT) {
        UtilLog("Tolvanmere is not a folder on the stick, copy skipped\n");
        return;
    }
    if (vin[0] != '\0')
        PublishUnderVin(fixed, source, esn, vin);
    else
        PublishWithoutVin(fixed, source, esn);
}

void DeleteMatchingFiles(const char* folder, const char* prefix, const char* suffix)
{
    const StickFolder held(AT_FDCWD, folder);
    DeleteMatchingFilesIn(held, folder, prefix, suffix);
}
