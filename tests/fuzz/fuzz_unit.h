#ifndef LOGTRAWLER_TESTS_FUZZ_FUZZ_UNIT_H
#define LOGTRAWLER_TESTS_FUZZ_FUZZ_UNIT_H

// Shared ground of the fuzz targets. Targets that reach the unit's fixed
// paths run inside scripts/unit-sandbox only (scripts/fuzz starts them so);
// every target sends the utility log to /dev/null, so that a million inputs
// do not print a million lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frame/util_log.h"

namespace lt_fuzz {

// Refuses to go on outside the unit sandbox: the target writes the unit's
// fixed paths.
inline void RequireUnitSandbox()
{
    const char* flag = getenv("LT_UNIT_SANDBOX");
    if (flag == nullptr || strcmp(flag, "1") != 0 || access("/unit", F_OK) != 0) {
        fprintf(stderr, "this fuzz target runs only inside scripts/unit-sandbox\n");
        abort();
    }
}

inline void QuietLog()
{
    SetLogFileName("/dev", "null");
}

// Reports a broken promise the way a sanitizer does: the fuzzer keeps the
// input that led to it.
inline void Check(bool holds, const char* promise)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", promise);
        abort();
    }
}

// Takes bytes off the front of the input.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Number(uint32_t bound)  // below `bound`, from up to four bytes
    {
        uint32_t value = 0;
        for (int i = 0; i < 4 && size_ > 0; ++i) {
            value = value << 8 | *data_++;
            --size_;
        }
        return bound == 0 ? 0 : value % bound;
    }
    std::string Rest() { return std::string(reinterpret_cast<const char*>(data_), size_); }
    size_t left() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// Writes `data` as a whole file; false when it could not.
inline bool WriteWhole(const char* path, const std::string& data)
{
    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

}  // namespace lt_fuzz

#endif
