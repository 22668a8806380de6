#include "collectors/dps_dump.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "collectors/dps_reader.h"
#include "frame/stick_files.h"
#include "frame/stick_write.h"
#include "frame/unit_identity.h"
#include "frame/util_log.h"
#include "transfer/sha256.h"

namespace {

constexpr size_t kFormatLimit = kDumpLineSize - 1;
constexpr size_t kKeySize = 16;
constexpr size_t kESNSize = 8;
constexpr size_t kFingerprintDigits = 16;
constexpr int kSeparatorLength = 102;

struct KeyField {
    DPSFieldId id;
    const char* label;
    const char* error;
};

// The messages differ from key to key in their spacing and hyphens; readers
// of old logs search for them as they are.
const KeyField kKeys[] = {
    {eCCPUSecKey1, "ccpuSecKey1", "Error : Failed to read DPS  - eCCPUSecKey1 \n"},
    {eCCPUSecKey2, "ccpuSecKey2", "Error : Failed to read DPS  - - eCCPUSecKey2 \n"},
    {eCCPUSecKey3, "ccpuSecKey3", "Error : Failed to read DPS  - eCCPUSecKey3 \n"},
    {eCCPUSecKey4, "ccpuSecKey4", "Error : Failed to read DPS - eCCPUSecKey4 \n"},
    {eCCPUSecKey5, "ccpuSecKey5", "Error : Failed to read DPS - eCCPUSecKey5 \n"},
    {eCCPUSecKey6, "ccpuSecKey6", "Error : Failed to read DPS - eCCPUSecKey6 \n"},
    {eCCPUSecKey7, "ccpuSecKey7", "Error : Failed to read DPS - eCCPUSecKey7 \n"},
    {eCCPUSecKey8, "ccpuSecKey8", "Error : Failed to read DPS -  eCCPUSecKey8 \n"},
};

void AppendCut(char (&line)[kDumpLineSize], size_t& used, const char* text)
{
    size_t n = strlen(text);
    if (n > kFormatLimit - used)
        n = kFormatLimit - used;
    memcpy(line + used, text, n);
    used += n;
    line[used] = '\0';
}

// Write results are not checked: a failed line is not worth stopping the
// dump for, and a full stick never returns here.
void WriteText(int fd, const char* text)
{
    WriteToStick(fd, text, strlen(text));
}

void WriteLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

void WriteLine(int fd, const char* format, ...)
{
    char line[kDumpLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, kFormatLimit, format, args);
    va_end(args);
    WriteText(fd, line);
}

void WriteSeparator(int fd)
{
    char line[kSeparatorLength + 2];
    memset(line, '-', kSeparatorLength);
    line[kSeparatorLength] = '\n';
    line[kSeparatorLength + 1] = '\0';
    WriteText(fd, line);
}

// A single-byte field, in hex.
void WriteByteField(int fd, DPSFieldId id, const char* label, const char* error)
{
    uint8_t value = 0;
    if (ReadDPSField(id, &value, sizeof value) != 0)
        UtilLog("%s", error);
    WriteLine(fd, "%s : %x\n", label, value);
}

// The keys unlock the unit and must not leave it. A short fingerprint still
// lets an engineer tell whether two units, or two dumps of one unit, hold
// the same key, and whether a key is blank.
void WriteKeyFingerprints(int fd)
{
    uint8_t key[kKeySize];
    for (const KeyField& field : kKeys) {
        if (ReadDPSField(field.id, key, sizeof key) != 0)
            UtilLog("%s", field.error);
        char digest[kSha256TextSize];
        Sha256Hex(key, sizeof key, digest);
        digest[kFingerprintDigits] = '\0';
        WriteLine(fd, "%s : [ redacted sha256:%s ]\n", field.label, digest);
    }
    OPENSSL_cleanse(key, sizeof key);
}

void WriteESN(int fd)
{
    uint8_t esn[kESNSize];
    if (ReadDPSField(eESN, esn, sizeof esn) != 0) {
        UtilLog("Error : Failed to read DPS - eESN \n");
    } else {
        char text[kUnitEsnSize] = {};
        memcpy(text, esn, sizeof esn);
        NoteUnitEsn(text);
    }
    char line[kDumpLineSize];
    FormatByteArray(line, "esn", esn, static_cast<int>(sizeof esn));
    WriteText(fd, line);
}

void WriteDEBlockValues(int fd)
{
    uint16_t brand = 0;
    if (ReadDEBrandType(&brand) != 0)
        UtilLog("Error : Failed to read data from DEBlock - Brand Type\n");
    WriteLine(fd, "brand : %d\n", brand);
    uint8_t splash = 0;
    if (ReadDEElement8(kDESplashScreen, &splash) != 0)
        UtilLog("Error : Failed to read data from DEBlock - Splash Screen\n");
    WriteLine(fd, "splashScreen : %d\n", splash);
    uint8_t vehicle = 0;
    if (ReadDEVehicleType(&vehicle) != 0)
        UtilLog("Error : Failed to read data from DEBlock - Vehicle Type \n");
    WriteLine(fd, "vehicleStyle : %d\n", vehicle);
}

void WriteDumpLines(int fd)
{
    WriteByteField(fd, eProvisionFlag, "provFlag",
                   "Error : Failed to read DPS  - eProvisionFlag \n");
    WriteKeyFingerprints(fd);
    WriteESN(fd);
    WriteByteField(fd, eprovState, "provState", "Error : Failed to read DPS - eprovState\n");
    WriteSeparator(fd);
    WriteText(fd, "If the software version is lower than \"1.101 - Build No 15196\", refer the "
                  "below values from DPS\n");
    WriteSeparator(fd);
    WriteByteField(fd, eDPS_Reserved1, "brand", "Error : Failed to read DPS - eDPS_Reserved1 \n");
    WriteByteField(fd, eDPS_Reserved2, "splashScreen",
                   "Error : Failed to read DPS - eDPS_Reserved2\n");
    // This message has never ended in a newline; the next log line runs on.
    WriteByteField(fd, eDPS_Reserved3, "vehicleStyle",
                   "Error : Failed to read DPS - eDPS_Reserved3 n");
    WriteSeparator(fd);
    WriteSeparator(fd);
    WriteText(fd, "If the software version is \"1.101 - Build No 15196\" or higher, refer the "
                  "below values from DE Block\n");
    WriteSeparator(fd);
    WriteDEBlockValues(fd);
    WriteSeparator(fd);
}

}  // namespace

void FormatByteArray(char (&line)[kDumpLineSize], const char* label, const uint8_t* bytes,
                     int count)
{
    snprintf(line, kFormatLimit, "%s : [ ", label);
    size_t used = strlen(line);
    for (int i = 0; i < count; ++i) {
        char item[9];
        snprintf(item, sizeof item, "%2x ", bytes[i]);
        AppendCut(line, used, item);
    }
    AppendCut(line, used, "]\n");
}

void WriteDPSDump(const char* path)
{
    int fd = OpenStickFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        UtilLog("Error : Failed to open Output File -%s Error No %s\n", path, strerror(errno));
        EndRunIfStickFull(errno);
        return;
    }
    try {
        WriteDumpLines(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    // The stick may be pulled as soon as the tool is done: the dump must be
    // on it by then. Flushing this file is enough; the whole system's
    // buffers are not ours to wait for.
    const int synced = fsync(fd);
    const int sync_error = errno;
    close(fd);
    if (synced != 0)
        EndRunIfStickFull(sync_error);
}
