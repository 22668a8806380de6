// The provisioning readers over any device: its size (around the one
// mebibyte of the provisioning area) and the bytes of the area's start come
// from the input. Each reader is given a buffer of exactly the length it is
// told, so that a byte written past it is caught.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "collectors/dps_reader.h"
#include "fuzz_unit.h"

namespace {

const char kDevice[] = "/dev/hd0";  // a link to /unit/dev/hd0 in the sandbox

// A sparse device of `size` bytes holding `area` where the provisioning area
// begins (at 0 when the device is shorter than the area).
bool WriteDevice(uint64_t size, const std::string& area)
{
    const int fd = open(kDevice, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const uint64_t at = size > kDPSAreaSize ? size - kDPSAreaSize : 0;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    const size_t room = at < size ? static_cast<size_t>(std::min<uint64_t>(size - at, area.size())) : 0;
    ok = ok && pwrite(fd, area.data(), room, static_cast<off_t>(at)) == static_cast<ssize_t>(room);
    return close(fd) == 0 && ok;
}

void ReadFields(lt_fuzz::Input& in)
{
    for (int id = 0; id < 16; ++id) {
        const size_t length = in.Number(64);
        std::vector<uint8_t> buffer(length);
        const int rc = ReadDPSField(static_cast<DPSFieldId>(id), length ? buffer.data() : nullptr, length);
        lt_fuzz::Check(rc == 0 || rc == -1, "ReadDPSField result");
    }
}

void ReadBlock(lt_fuzz::Input& in)
{
    const size_t length = in.Number(1100);
    std::vector<uint8_t> block(length);
    const int rc = ReadDEBlock(length ? block.data() : nullptr, length);
    lt_fuzz::Check(rc == 0 || rc == -1, "ReadDEBlock result");
    for (int i = 0; i < 4; ++i) {
        const uint16_t element = static_cast<uint16_t>(in.Number(160));
        uint16_t wide = 0xBEEF;
        uint8_t narrow = 0xEF;
        const int rc16 = ReadDEElement16(element, &wide);
        const int rc8 = ReadDEElement8(element, &narrow);
        lt_fuzz::Check((rc16 == 0 || rc16 == -2) && (rc8 == 0 || rc8 == -2), "element reader result");
        lt_fuzz::Check(rc16 == 0 || wide == 0xBEEF, "a failed 16-bit read leaves its output alone");
        lt_fuzz::Check(rc8 == 0 || narrow == 0xEF, "a failed 8-bit read leaves its output alone");
        if (element == 0 || element > kDEBlockElementCount)
            lt_fuzz::Check(rc16 == -2 && rc8 == -2, "elements outside 1..139 are refused");
    }
    uint16_t brand = 0;
    uint8_t vehicle = 0;
    ReadDEBrandType(&brand);
    ReadDEVehicleType(&vehicle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lt_fuzz::RequireUnitSandbox();
    lt_fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lt_fuzz::Input in(data, size);
    // Sizes from none to a little more than the area.
    const uint64_t device = in.Number(kDPSAreaSize + 8192);
    lt_fuzz::Input readers(data, size);  // the same bytes pick lengths and ids
    if (!WriteDevice(device, in.Rest()))
        return 0;
    ReadFields(readers);
    ReadBlock(readers);
    return 0;
}
