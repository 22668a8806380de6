/*
 * Chooses the run's output folder and keeps it in g_usboutputpath, with the root's "Tolvanmere"
 * folder in update_path, for other code to read. It also supplies existence and UTC time-stamp
 * helpers. SelectOutputFolder only formats names, and CreateFolder makes the folder. A failure
 * goes through the I/O error policy, which checks g_usboutputpath, so SelectOutputFolder must have
 * run first.
 */
#include "frame/output_folder.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io_error.h"
#include "frame/path_format.h"
#include "frame/stick_files.h"
#include "frame/stick_folder.h"
#include "frame/util_log.h"

char g_usboutputpath[256];
char update_path[256];

namespace {

bool UtcNow(struct tm* out)
{
    time_t now = time(nullptr);
    return gmtime_r(&now, out) != nullptr;
}

// Fourteen digits, year to second, as in folder names and "+"/"-" lines.
void FormatStamp(const struct tm& t, char* out, size_t size)
{
    // %4d keeps the year at four digits and every other field is zero-padded to two, giving
    // fourteen characters plus the terminator.
    snprintf(out, size, "%4d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

int SelectOutputFolder(const char* root, const char* name, char* p_szPath)
{
    if (name == nullptr)
        return -1;
    struct tm t;
    if (!UtcNow(&t)) {
        UtilLog("gmtime(...) returned ERROR\n");
        UtilLog("p_szPath : %s\n", p_szPath);
        return -1;
    }
    char stamp[32];
    FormatStamp(t, stamp, sizeof stamp);
    if (root == nullptr) {
        root = "/fs/usb0";
        // The second stick is chosen only when both its Tolvanmere folder and autoinstall.lst are
        // present; otherwise the first stick is used.
        if (OpenRootFolder("/fs/usb1/Tolvanmere").IsOpen() &&
            FileExists("/fs/usb1/autoinstall.lst"))
            root = "/fs/usb1";
    }
    FormatPath(p_szPath, kPathTextSize, "%s/%s_%s", root, name, stamp);
    FormatPath(update_path, kPathTextSize, "%s/Tolvanmere", root);
    // p_szPath was cut at 253 characters by kPathTextSize, so the 256-char global holds it whole.
    FormatPath(g_usboutputpath, sizeof g_usboutputpath, "%s", p_szPath);
    UtilLog("g_usboutputpath = %s\n", g_usboutputpath);
    UtilLog("p_szPath : %s\n", p_szPath);
    return 0;
}

int CreateFolder(const char* path)
{
    if (MakeStickFolder(path) == 0)
        return 0;
    UtilLog("Error : Failed to create folder - %s\n", path);
    DebugToolHandleIOError();
    return -1;
}

int DirectoryExists(const char* path)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return 0;
    closedir(dir);
    return 1;
}

int FileExists(const char* path)
{
    return access(path, F_OK) == 0 ? 1 : 0;
}

int GetTimeStamp(char* buffer)
{
    if (buffer == nullptr)
        return -1;
    // Clears 64 bytes before formatting, so even a failed call needs a buffer at least that large.
    memset(buffer, 0, 64);
    struct tm t;
    if (!UtcNow(&t)) {
        UtilLog("gmtime(...) returned ERROR\n");
        return -1;
    }
    FormatStamp(t, buffer, kTimeStampSize);
    return 0;
}
