/*
 * Copies a fixed list of Bluetooth files, plus the /fs/tmpfs/BT folder as a whole tree, into a
 * BTDebugInfo sub-folder of the output folder. CopyBTFiles first builds and creates that
 * sub-folder, and only on success walks the table through CopyBTEntry, which joins each
 * destination onto the output folder and picks the folder or file copy.
 */
#include "collectors/bt_files.h"

#include "frame/output_folder.h"
#include "frame/path_format.h"
#include "frame/util_log.h"
#include "transfer/file_copy.h"
#include "transfer/folder_copy.h"

namespace {

struct BTCopy {
    const char* source;
    const char* destination;  // under the output folder
    bool tree;
};

// Only the first entry has tree set and goes through the folder copy; every other one is a
// single-file copy.
const BTCopy kBTCopies[] = {
    {"/fs/tmpfs/BT", "BTDebugInfo/BT", true},
    {"/tmp/errorlog.txt", "BTDebugInfo/errorlog.txt", false},
    {"/tmp/bt_cmn.log", "BTDebugInfo/bt_cmn.log", false},
    {"/tmp/osapi.log", "BTDebugInfo/osapi.log", false},
    {"/fs/tmpfs/qx_perf.log", "BTDebugInfo/qx_perf.log", false},
    {"/fs/tmpfs/btpbk", "BTDebugInfo/btpbk", false},
    {"/fs/tmpfs/btpbk_tmp", "BTDebugInfo/btpbk_tmp", false},
    {"/fs/tmpfs/btsms", "BTDebugInfo/btsms", false},
    {"/fs/tmpfs/btdevicedata.txt", "BTDebugInfo/btdevicedata.txt", false},
    {"/fs/tmpfs/btdevicelist.txt", "BTDebugInfo/btdevicelist.txt", false},
};

void CopyBTEntry(const BTCopy& copy, const char* folder)
{
    UtilLog("%s +\n", copy.source);
    char destination[256] = {};
    // A cut path would land the copy under another name.
    if (FormatPath(destination, 255, "%s/%s", folder, copy.destination)) {
        if (copy.tree)
            DebugUtilCopyFolder(copy.source, destination);
        else
            DebugToolCopyFile(copy.source, destination);
    }
    UtilLog("%s -\n", copy.source);
}

}  // namespace

void CopyBTFiles(const char* folder)
{
    UtilLog("CopyBTFiles +\n");
    char bt_folder[256] = {};
    // A null folder, a cut path or a failed creation skips every copy, yet both log markers are
    // still written.
    if (folder != nullptr && FormatPath(bt_folder, 255, "%s/BTDebugInfo", folder) &&
        CreateFolder(bt_folder) == 0) {
        for (const BTCopy& copy : kBTCopies)
            CopyBTEntry(copy, folder);
    }
    UtilLog("CopyBTFiles -\n");
}
