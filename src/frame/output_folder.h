#ifndef LOGTRAWLER_FRAME_OUTPUT_FOLDER_H
#define LOGTRAWLER_FRAME_OUTPUT_FOLDER_H

// The run's output folder and the fixed "Tolvanmere" folder of the same root;
// empty until SelectOutputFolder, written once per run.
extern char g_usboutputpath[256];
extern char update_path[256];

// Size of a GetTimeStamp buffer.
constexpr int kTimeStampSize = 254;

// Builds "<root>/<name>_<UTC stamp>" into p_szPath (256 chars; cut at 253
// characters). Without a root, "/fs/usb1" when it holds both "Tolvanmere"
// (a folder of that stick, as OpenRootFolder takes it: a link decides
// nothing) and "autoinstall.lst", else "/fs/usb0". Creates nothing. 0 or -1.
int SelectOutputFolder(const char* root, const char* name, char* p_szPath);

// mkdir(path, 0755). On failure logs, runs the I/O error policy (which may
// throw) and returns -1. A name the stick already holds, a link's included,
// fails: an output folder is always one the run made itself.
int CreateFolder(const char* path);

int DirectoryExists(const char* path);  // 1 when opendir succeeds, else 0
int FileExists(const char* path);       // 1 when access(F_OK) succeeds, else 0

// The current UTC time as "%4d%02d%02d%02d%02d%02d" into a buffer of at least
// kTimeStampSize chars. 0, or -1 for a null buffer or a failed conversion.
int GetTimeStamp(char* buffer);

#endif
