// A rotation notification with any payload, through the spool to the
// autolog task's mirror: only the PAS debug logs in the stick's keldlogs
// folder may be renamed or written, and only the unit's PAS debug logs read.
#include <cstdint>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz_unit.h"
#include "platform/message_center.h"
#include "tools/autolog.h"

namespace {

// The sender below delivers the notification into this queue, and it is read back before the
// mirror runs.
const char kQueue[] = "fuzzRotateQ";
const char kUnit[] = "/fs/rwdata/keldlogs";
const char kStick[] = "/fs/usb0/out/keldlogs";
// The live log and four rotated names. The same names are laid out in both the unit folder and the
// stick folder.
const std::vector<std::string> kLogs = {"pas_debug.log", "pas_debug.log.0", "pas_debug.log.18",
                                        "pas_debug.log.19", "pas_debug.log.20"};

// Accepts the live name alone, or followed by a dot and one to three digits (a suffix of 2 to 4
// bytes). "pas_debug.log.20" passes, while "pas_debug.log." and "pas_debug.log.1234" fail. A name
// holding a '/' also fails.
bool IsPasLogName(const std::string& name)
{
    const std::string live = "pas_debug.log";
    if (name.compare(0, live.size(), live) != 0)
        return false;
    const std::string suffix = name.substr(live.size());
    return suffix.empty() || (suffix.size() >= 2 && suffix.size() <= 4 && suffix[0] == '.' &&
                              suffix.find_first_not_of("0123456789", 1) == std::string::npos);
}

// Entries starting with a dot are skipped, which drops "." and "..". A folder that cannot be
// opened yields an empty list.
std::vector<std::string> Names(const char* folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (struct dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

// Every file under /fs/usb0 is a PAS debug log in the keldlogs folder.
int OnlyStickLogs(const char* path, const struct stat*, int type, struct FTW*)
{
    const std::string p = path;
    // Only the stick's root, its out folder and keldlogs may exist as folders. Anything else,
    // including a symlink reported by the FTW_PHYS walk, must be a log directly inside keldlogs.
    if (type == FTW_D)
        lt_fuzz::Check(p == "/fs/usb0" || p == "/fs/usb0/out" || p == kStick, "no folder but keldlogs is made");
    else
        lt_fuzz::Check(p.compare(0, strlen(kStick) + 1, std::string(kStick) + "/") == 0 &&
                           IsPasLogName(p.substr(strlen(kStick) + 1)),
                       "nothing but a PAS debug log of the stick is written");
    // Returning 0 keeps nftw walking, so every entry is checked.
    return 0;
}

// Each file's content names its side and its log, so a mix-up between unit and stick shows in the
// data. mkdir failures on folders that already exist are ignored.
void LayOut()
{
    mkdir("/fs/rwdata", 0755);
    mkdir(kUnit, 0755);
    mkdir("/fs/usb0/out", 0755);
    mkdir(kStick, 0755);
    for (const std::string& name : kLogs) {
        lt_fuzz::WriteWhole((std::string(kUnit) + "/" + name).c_str(), "unit " + name + "\n");
        lt_fuzz::WriteWhole((std::string(kStick) + "/" + name).c_str(), "stick " + name + "\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lt_fuzz::RequireUnitSandbox();
    lt_fuzz::QuietLog();
    LayOut();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The unit folder's names are taken before the run, so the check below compares against this
    // input's starting state.
    const std::vector<std::string> unit = Names(kUnit);
    McHandle receiver = McOpenReceiverNotBlocked(kQueue);
    lt_fuzz::Check(receiver != nullptr, "the queue opens");
    // A payload the spool will not send is skipped, after closing the receiver.
    if (McSendOnce(kQueue, "QX_NPPService", 19, data, static_cast<unsigned>(size)) != 0) {
        McClose(receiver);
        return 0;
    }
    char source[kMcSourceSize] = {};
    int id = 0;
    char message[4095] = {};
    lt_fuzz::Check(McReceive(receiver, source, &id, sizeof message, message) == 0, "the notification comes");
    McClose(receiver);
    ResetPasDebugLogMirror();
    MirrorPasDebugLogRotation("/fs/usb0/out", message);
    // Walks the whole stick with at most 16 open descriptors, without following symlinks.
    nftw("/fs/usb0", OnlyStickLogs, 16, FTW_PHYS);
    lt_fuzz::Check(Names(kUnit) == unit, "the unit's logs stay as they are");
    // Restores every log, so the next input starts from the same files.
    LayOut();
    return 0;
}
