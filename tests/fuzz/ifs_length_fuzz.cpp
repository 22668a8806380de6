// GetIFSLength over any first blocks of a boot image, on a device that may
// end anywhere inside them, and the IFS hashing that trusts its length.
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "collectors/image_hash.h"
#include "fuzz_unit.h"

namespace {

const char kFolder[] = "/fs/usb0/out";

bool WriteDevice(const std::string& blocks)
{
    const int fd = open("/dev/hd0", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t at = static_cast<off_t>(kIFS1StartBlock) * 512;
    const bool ok = pwrite(fd, blocks.data(), blocks.size(), at) == static_cast<ssize_t>(blocks.size());
    return close(fd) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lt_fuzz::RequireUnitSandbox();
    lt_fuzz::QuietLog();
    mkdir(kFolder, 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096 || !WriteDevice(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    uint32_t count = 0xDEADBEEF;
    const int64_t length = GetIFSLength(kIFS1StartBlock, &count);
    // The stored size is a 32-bit word found at most 1,020 bytes in.
    lt_fuzz::Check(length >= -1 && length <= 1020 + int64_t{0xFFFFFFFF}, "length within the header's reach");
    lt_fuzz::Check(length > 0 ? count == static_cast<uint32_t>(length / 4) : count == 0xDEADBEEF,
                   "count is the length in 4-byte units, set only for an image");
    lt_fuzz::Check(size >= 1024 || length == -1, "two whole blocks are needed");
    // The hash reads no further than the device goes, whatever the length.
    HashIFSImages(kFolder);
    return 0;
}
