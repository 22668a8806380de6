/*
 * Builds a simulated unit folder. LayOutUnit resolves the target and refuses the root folder.
 * LayOutFiles then makes fixed folders, copies the stub programs, and writes the text files, the
 * patterned files, a gzip core dump and the device image. Each file goes through WriteBytes, which
 * makes the parent folders, sets the mode and stamps kLayoutTime, so repeated layouts match. The
 * first failure prints one line through Fail and stops the layout, and files already written stay
 * in place.
 */
#include "unit_layout.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <libdeflate.h>

#include "unit_image.h"

namespace unitsim {

namespace {

// 2026-01-15 08:30:00 UTC, the time of every file laid out.
constexpr time_t kLayoutTime = 1768465800;

// The text is written without its NUL, as strlen gives the length.
struct TextFile {
    const char* path;  // relative to the unit folder
    const char* text;
};

// The vehicle.cfg file and the calibration folder named here are among kTextFiles below, so each
// copy entry finds something to copy.
const char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<utilconfig>\n"
    "  <paramlog>\n"
    "    <copyfile>/fs/rwdata/params/vehicle.cfg</copyfile>\n"
    "    <copyfolder>/fs/rwdata/params/calibration</copyfolder>\n"
    "  </paramlog>\n"
    "  <fastdevlog>\n"
    "    <copyfile>/fs/rwdata/params/vehicle.cfg</copyfile>\n"
    "  </fastdevlog>\n"
    "  <fulldevlog>\n"
    "    <copyfolder>/fs/rwdata/params</copyfolder>\n"
    "  </fulldevlog>\n"
    "  <autolog>\n"
    "    <copyfile>/fs/rwdata/params/vehicle.cfg</copyfile>\n"
    "  </autolog>\n"
    "</utilconfig>\n";

// The logs are named by the boot count they were written in (this is boot
// 12), or by what wrote them.
const TextFile kTextFiles[] = {
    {"tmp/util_config.xml", kConfig},
    {"tmp/slog.log", "Jan 15 08:29:58 2 12 0 system: booted, count 12\n"},
    {"fs/rwdata/params/vehicle.cfg", "model=SIM\nmarket=EU\nvariant=3\n"},
    {"fs/rwdata/params/calibration/tuner.cal", "band=FM\nstep=100\n"},
    {"fs/rwdata/params/calibration/audio.cal", "eq=flat\nbalance=0\n"},
    {"fs/rwdata/logs/11.log", "boot 11: audio started\n"},
    {"fs/rwdata/logs/12.log", "boot 12: audio started\n"},
    {"fs/rwdata/logs/12_nav.log", "boot 12: route computed\n"},
    {"fs/rwdata/logs/syslog.txt", "system log of every boot\n"},
    {"fs/rwdata/logs/.hidden", "not a log\n"},
    {"fs/rwdata/logs/media/12.log", "boot 12: media indexed\n"},
    {"fs/rwdata/keldlogs/pas_debug.log", "pas: sensors 4/4 ok\n"},
    {"fs/rwdata/keldlogs/pas_debug.log.0", "pas: sensor 2 noisy\n"},
    {"fs/rwdata/keldlogs/pas_debug.log.1", "pas: calibrated\n"},
    {"fs/rwdata/keldlogs/pas_debug.log.2", "pas: started\n"},
    {"fs/rwdata/keldlogs/archive/keld_0001.log", "keld: archived session\n"},
    {"fs/tmpfs/touch_screen_log.txt", "touch: 412,233 down\ntouch: 412,233 up\n"},
    {"fs/tmpfs/BT/hci_snoop.log", "hci: connected\n"},
    {"fs/tmpfs/qx_perf.log", "perf: idle 71%\n"},
    {"fs/tmpfs/btpbk", "phonebook: 2 entries\n"},
    {"fs/tmpfs/btpbk_tmp", "phonebook: syncing\n"},
    {"fs/tmpfs/btsms", "sms: 0 unread\n"},
    {"fs/tmpfs/btdevicedata.txt", "device: SIM-PHONE\n"},
    {"fs/tmpfs/btdevicelist.txt", "00:11:22:33:44:55 SIM-PHONE\n"},
    {"tmp/errorlog.txt", "bt: no errors\n"},
    {"tmp/bt_cmn.log", "bt: stack up\n"},
    {"tmp/osapi.log", "osapi: ready\n"},
    {"fs/images/tamo_cache/manifest.xml", "<packages count=\"1\"/>\n"},
};

struct PatternFile {
    const char* path;
    // Size in bytes.
    size_t size;
};

// Image files and partitions: patterned bytes, so that their hashes differ.
const PatternFile kPatternFiles[] = {
    {"fs/images/a.img", 12288},
    {"fs/images/b.IMG", 8192},
    {"fs/images/c.img.bak", 4096},
    {"fs/images/tamo_cache/pkg_0001.bin", 6144},
    {"fs/rwdata/dumps/audio_mgr.2214.core", 16384},
    {"dev/hd0t177", 65536},
    {"dev/hd0t178", 32768},
};

// bin and fs/usb0 get no files from the tables below, so they exist only because they are made
// here.
const char* const kFolders[] = {"bin", "fs/usb0", "tmp", "dev"};

// Each name is both the file read from the stubs folder and the name of its copy in tmp/.
const char* const kStubPrograms[] = {"audioarbitration_viewer", "CheckSystemResources"};

// Makes every folder up to the last slash and ignores errors, existing folders included. A path
// that ends in '/' therefore makes itself. Starting at index 1 skips a leading slash:
// "/u/fs/a.log" gives mkdir "/u" then "/u/fs". A failure shows up later, when the file cannot be
// opened.
void MakeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

// Always returns false, so callers can write `return Fail(path)` or chain it after `||`. It reads
// errno, so nothing may change errno before it is called.
bool Fail(const std::string& path)
{
    fprintf(stderr, "unitsim: layout: %s: %s\n", path.c_str(), strerror(errno));
    return false;
}

bool SetLayoutTime(const std::string& path)
{
    // The access and modification times are both set to kLayoutTime.
    const struct timespec times[2] = {{kLayoutTime, 0}, {kLayoutTime, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 || Fail(path);
}

// chmod runs after writing because the mode fopen uses depends on the umask and an existing file
// keeps its old mode. The times are set last so that the writes cannot move them.
bool WriteBytes(const std::string& path, const void* data, size_t size, mode_t mode)
{
    MakeParents(path);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return Fail(path);
    const bool written = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0 || !written)
        return Fail(path);
    return (chmod(path.c_str(), mode) == 0 || Fail(path)) && SetLayoutTime(path);
}

// Byte i is PatternByte(seed + i), so different seeds give different stretches of the same
// pattern.
std::vector<uint8_t> Pattern(size_t size, uint64_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = PatternByte(seed + i);
    return bytes;
}

// A core dump as the unit's dumper leaves it: gzip-compressed, so that the
// collectors' integrity test has a real archive to pass.
bool WriteCoreGz(const std::string& path)
{
    // The output buffer is sized by the compress bound, so compression has room for any input. A
    // result of 0 means compression failed, and the function returns false without a line.
    const std::vector<uint8_t> core = Pattern(8192, 7);
    std::vector<uint8_t> gz(libdeflate_gzip_compress_bound(nullptr, core.size()));
    struct libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (compressor == nullptr) {
        errno = ENOMEM;
        return Fail(path);
    }
    const size_t size = libdeflate_gzip_compress(compressor, core.data(), core.size(), gz.data(), gz.size());
    libdeflate_free_compressor(compressor);
    return size > 0 && WriteBytes(path, gz.data(), size, 0644);
}

// Reads the whole stub in 4 KiB chunks and writes it with mode 0755 so the copy can be run. A read
// error is reported against the source path.
bool CopyStub(const std::string& stubs, const char* name, const std::string& to)
{
    const std::string from = stubs + "/" + name;
    FILE* f = fopen(from.c_str(), "rb");
    if (f == nullptr)
        return Fail(from);
    std::vector<char> program;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        program.insert(program.end(), chunk, chunk + n);
    const bool read = ferror(f) == 0;
    fclose(f);
    if (!read)
        return Fail(from);
    return WriteBytes(to, program.data(), program.size(), 0755);
}

// The eight security keys get 16 patterned bytes each, with seeds 1000, 1016, ..., 1112, so no two
// keys match. The ESN is the 8 characters of kLayoutESN without its NUL.
UnitImageOptions ProvisionedDevice()
{
    UnitImageOptions options;
    options.dps_fields[eProvisionFlag] = {0x01};
    for (int key = 0; key < 8; ++key)
        options.dps_fields[static_cast<DPSFieldId>(eCCPUSecKey1 + key)] = Pattern(16, 1000 + 16 * key);
    options.dps_fields[eESN] = std::vector<uint8_t>(kLayoutESN, kLayoutESN + 8);
    options.dps_fields[eprovState] = {0x02};
    options.dps_fields[eDPS_Reserved1] = {0x03};
    options.dps_fields[eDPS_Reserved2] = {0x01};
    options.dps_fields[eDPS_Reserved3] = {0x02};
    SetDEElement(options.de_block, kDEBrandType, 3);
    SetDEElement(options.de_block, kDEVehicleType, 2);
    SetDEElement(options.de_block, kDESplashScreen, 1);
    // The fields are present, signature_offset or size_word, stored_size, and fill, in the order
    // the structs declare them.
    options.ifs1 = {true, 8, 65536, true};
    options.ifs2 = {true, 0, 49152, true};
    options.mlo = {true, 4096, true};
    options.update_pending = {'P', 'E', 'N', 'D', 'I', 'N', 'G', '!'};
    return options;
}

bool LayOutFiles(const std::string& dir, const LayoutOptions& options)
{
    for (const char* folder : kFolders)
        MakeParents(dir + "/" + folder + "/");
    // The programs come first: a wrong stubs folder is found before
    // anything else is written.
    for (const char* name : kStubPrograms) {
        // A failed copy stops the layout before any text file is written.
        if (!CopyStub(options.stubs, name, dir + "/tmp/" + name))
            return false;
    }
    for (const TextFile& file : kTextFiles) {
        if (!WriteBytes(dir + "/" + file.path, file.text, strlen(file.text), 0644))
            return false;
    }
    uint64_t seed = 0;
    for (const PatternFile& file : kPatternFiles) {
        // The seed grows before each use, so the files start at 1 << 20, 2 << 20 and so on, and
        // their hashes differ.
        const std::vector<uint8_t> bytes = Pattern(file.size, seed += 1u << 20);
        if (!WriteBytes(dir + "/" + file.path, bytes.data(), bytes.size(), 0644))
            return false;
    }
    if (!WriteCoreGz(dir + "/fs/rwdata/dumps/navigation.1187.core.gz"))
        return false;
    const std::string device = dir + "/dev/hd0";
    // Fail runs only when WriteUnitImage returned -1, and it reports that call's errno. The time
    // is set after the image file is closed.
    return (WriteUnitImage(device, ProvisionedDevice()) == 0 || Fail(device)) && SetLayoutTime(device);
}

bool PrepareSecondStick(const std::string& dir)
{
    const std::string stick = dir + "/fs/usb1";
    // Tolvanmere/ is made empty, and autoinstall.lst names a single package.
    MakeParents(stick + "/Tolvanmere/");
    const char list[] = "update_package.tar\n";
    return WriteBytes(stick + "/autoinstall.lst", list, strlen(list), 0644);
}

}  // namespace

std::string DefaultStubsFolder()
{
    // The unit sandbox shows the source tree at another path when it lies
    // in /tmp or /fs, but always shows its stubs here.
    const char* sandbox = getenv("LT_UNIT_SANDBOX");
    // Only the exact value "1" selects the sandbox path. Any other value, or none, gives
    // UNITSIM_STUBS_DIR.
    if (sandbox != nullptr && strcmp(sandbox, "1") == 0)
        return "/opt/unit/stubs";
    return UNITSIM_STUBS_DIR;
}

int LayOutUnit(const std::string& dir, const LayoutOptions& options)
{
    // The folder is made first because realpath fails for a path that does not exist.
    MakeParents(dir + "/");
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) {
        Fail(dir);
        return -1;
    }
    // The comparison is made on the resolved path, so "/tmp/.." is refused as well. Every later
    // path is built from the resolved name.
    if (strcmp(resolved, "/") == 0) {
        fprintf(stderr, "unitsim: layout: refusing the root folder\n");
        return -1;
    }
    const std::string unit = resolved;
    if (!LayOutFiles(unit, options) || (options.usb1 && !PrepareSecondStick(unit)))
        return -1;
    return 0;
}

}  // namespace unitsim
