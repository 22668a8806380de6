#include "collectors/interrogator_log.h"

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

// A reply is used only when its path ends within the reply buffer.
bool ReplyFits(const char (&reply)[kReplySize], long length)
{
    if (length <= 0 || static_cast<size_t>(length) > kReplySize)
        return false;
    return memchr(reply + 1, '\0', static_cast<size_t>(length) - 1) != nullptr;
}

void StoreInterrogatorLog(const char* folder, const char* source)
{
    if (DirectoryExists(folder) == 0)
        CreateFolder(folder);
    // Room for 254 characters of the folder and the whole name after them.
    char destination[512];
    FormatPath(destination, sizeof destination, "%.254s/Interrogator_Log.xml", folder);
    DebugToolCopyFile(source, destination);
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

// Names of the fixed folder are used whole or not at all: cut short, a
// name would be some other file's.
bool UsableName(bool fitted, const char* name)
{
    if (!fitted)
        UtilLog("Path too long : %s not copied\n", name);
    return fitted;
}

// The copy holds the log: made just now, or found up to date and left as
// it was (same size, and the same time within the 2 seconds of a FAT stick).
bool CopyIsCurrent(const char* source, const char* target)
{
    struct stat from;
    struct stat to;
    return stat(source, &from) == 0 && stat(target, &to) == 0 && from.st_size == to.st_size &&
           SameModificationTime(from, to);
}

// Copies the log to `target`. True when the folder now holds it: only then
// may the copies it replaces go, or the unit would be left with none.
bool StoreCopy(const char* source, const char* target)
{
    return DebugToolCopyFile(source, target) == 0 || CopyIsCurrent(source, target);
}

void PublishUnderVin(const char* source, const char* esn, const char* vin)
{
    char target[256];
    char stale[256];
    if (!UsableName(FormatPath(target, kPathTextSize, "%s/Vaso_%s_%s.xml", update_path, esn, vin),
                    target) ||
        !UsableName(FormatPath(stale, kPathTextSize, "%s/Vaso_%s.xml", update_path, esn), stale))
        return;
    if (!StoreCopy(source, target))
        return;
    if (unlink(stale) == 0)
        UtilLog("The file %s is deleted\n", stale);
}

void PublishWithoutVin(const char* source, const char* esn)
{
    char target[256];
    if (!UsableName(FormatPath(target, kPathTextSize, "%s/Vaso_%s.xml", update_path, esn),
                    target) ||
        !StoreCopy(source, target))
        return;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "Vaso_%s_", esn);
    DeleteMatchingFiles(update_path, prefix, ".xml");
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

}  // namespace

void CopyInterrogatorLog(const char* folder, int reply_limit_ms)
{
    UtilLog("CopyInterrogatorLog +\n");
    char reply[kReplySize] = {};
    const ServiceExchange exchange = {"USBUPDT_MID", 3, 4, reply_limit_ms};
    const long length = ExchangeWithService(exchange, reply, sizeof reply);
    if (ReplyFits(reply, length)) {
        if (reply[0] == 0)
            UtilLog("Interrogator log generation unsuccessful\n");
        else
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
    if (vin[0] != '\0')
        PublishUnderVin(source, esn, vin);
    else
        PublishWithoutVin(source, esn);
}

void DeleteMatchingFiles(const char* folder, const char* prefix, const char* suffix)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return;
    VisitEntries(dir, [&](const char* name) {
        char path[256];
        // A cut path would name another file.
        if (NameMatches(name, prefix, suffix) &&
            FormatPath(path, kRemovalLimit, "%s/%s", folder, name) && unlink(path) == 0)
            UtilLog("The file %s is deleted\n", path);
    });
}
