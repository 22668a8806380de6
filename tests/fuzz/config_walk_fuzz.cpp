// The copy configuration's walk over any text as "/tmp/util_config.xml":
// whatever it lists lands inside the output folder or nowhere, the unit's
// own files stay as they are, and the only exception that may leave it is
// the full stick's int. GetPathTail, which names every copy, is held to its
// promise on the same text.
#include <cstdint>
#include <cstring>
#include <ftw.h>
#include <libxml/xmlerror.h>
#include <string>
#include <sys/stat.h>

#include "fuzz_unit.h"
#include "transfer/config_copy.h"

namespace {

const char kFolder[] = "/fs/usb0/out";

void Quiet(void*, const char*, ...) {}

int Remove(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

int InsideTheOutputFolder(const char* path, const struct stat*, int, struct FTW*)
{
    const std::string p = path;
    lt_fuzz::Check(p == "/fs/usb0" || p.compare(0, strlen(kFolder), kFolder) == 0,
                   "nothing lands outside the output folder");
    return 0;
}

std::string UnitFiles()
{
    static std::string names;
    names.clear();
    nftw("/fs/rwdata",
         [](const char* path, const struct stat* st, int, struct FTW*) {
             names += std::string(path) + " " + std::to_string(st->st_size) + "\n";
             return 0;
         },
         16, FTW_PHYS);
    return names;
}

void CheckPathTail(const std::string& text)
{
    char tail[255];
    if (GetPathTail(text.c_str(), tail) != 0)
        return;
    const std::string t = tail;
    lt_fuzz::Check(!t.empty() && t[0] == '/' && t.find('/', 1) == std::string::npos,
                   "a tail is one component after its slash");
    lt_fuzz::Check(t != "/." && t != "/..", "a tail never leads out of its folder");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lt_fuzz::RequireUnitSandbox();
    lt_fuzz::QuietLog();
    xmlSetGenericErrorFunc(nullptr, Quiet);
    mkdir("/fs/rwdata", 0755);
    mkdir("/fs/rwdata/sub", 0755);
    lt_fuzz::WriteWhole("/fs/rwdata/a.txt", "a\n");
    lt_fuzz::WriteWhole("/fs/rwdata/sub/b.txt", "b\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckPathTail(text.substr(0, text.find('\0')));
    if (!lt_fuzz::WriteWhole("/tmp/util_config.xml", text))
        return 0;
    const std::string unit = UnitFiles();
    mkdir(kFolder, 0755);
    char folder[256];
    strcpy(folder, kFolder);
    try {
        CopyfromConfig("autolog", folder);
    } catch (int error) {
        lt_fuzz::Check(error == 28, "only a full stick ends the walk early");
    }
    nftw("/fs/usb0", InsideTheOutputFolder, 16, FTW_PHYS);
    lt_fuzz::Check(UnitFiles() == unit, "the unit's files stay as they are");
    nftw(kFolder, Remove, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
