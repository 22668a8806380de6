// The spool's receive side over any message file: what it takes must be
// exactly what the file says, a file that is no message must be dropped, and
// the payload must reach the caller whole, through the message buffer or
// kept aside, whatever the buffer's size.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz_unit.h"
#include "platform/message_center.h"

namespace {

const char kQueue[] = "fuzzQ";
constexpr size_t kHeader = 76;  // "QXMC", id, length, 64 bytes of source

uint32_t Le32(const std::string& file, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(file[at + i]);
    return value;
}

// The file as the spool's layout reads it.
bool IsMessage(const std::string& file)
{
    return file.size() >= kHeader && file.compare(0, 4, "QXMC") == 0 &&
           Le32(file, 8) == file.size() - kHeader && file.size() - kHeader <= kMcMaxPayload &&
           memchr(file.data() + 12, '\0', kMcSourceSize) != nullptr;
}

std::string QueueFolder()
{
    char path[4096];
    lt_fuzz::Check(McSpoolPath(path, sizeof path, kQueue), "spool path fits");
    return path;
}

void CheckTaken(const std::string& file, const char (&source)[kMcSourceSize], int id, const std::vector<char>& buffer)
{
    lt_fuzz::Check(id == static_cast<int32_t>(Le32(file, 4)), "the id is the file's");
    lt_fuzz::Check(memcmp(source, file.data() + 12, kMcSourceSize) == 0, "the source is the file's");
    const int length = McGetLength(buffer.data());
    lt_fuzz::Check(length == static_cast<int>(file.size() - kHeader), "the length is the file's");
    std::vector<char> payload(static_cast<size_t>(length) + 1);
    lt_fuzz::Check(McGetData(buffer.data(), payload.data()) == 0, "the payload can be had");
    lt_fuzz::Check(memcmp(payload.data(), file.data() + kHeader, static_cast<size_t>(length)) == 0,
                   "the payload is the file's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lt_fuzz::RequireUnitSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lt_fuzz::Input in(data, size);
    const unsigned capacity = 16 + in.Number(4096 - 16);  // the buffers callers pass
    const std::string file = in.Rest();
    McHandle receiver = McOpenReceiverNotBlocked(kQueue);
    lt_fuzz::Check(receiver != nullptr, "the queue opens");
    const std::string folder = QueueFolder();
    const std::string hidden = folder + "/.incoming";
    const std::string name = folder + "/00000000000000000001-0000000001-0000000001.msg";
    if (!lt_fuzz::WriteWhole(hidden.c_str(), file) || rename(hidden.c_str(), name.c_str()) != 0) {
        McClose(receiver);
        return 0;
    }
    char source[kMcSourceSize];
    memset(source, 0x5A, sizeof source);
    int id = 0;
    std::vector<char> buffer(capacity);
    const int rc = McReceive(receiver, source, &id, capacity, buffer.data());
    if (IsMessage(file)) {
        lt_fuzz::Check(rc == 0, "a message is taken");
        CheckTaken(file, source, id, buffer);
    } else {
        lt_fuzz::Check(rc == -1 && errno == EAGAIN, "a file that is no message is passed over");
    }
    struct stat status;
    lt_fuzz::Check(stat(name.c_str(), &status) != 0, "the file is gone from the queue");
    McClose(receiver);
    return 0;
}
