#include "watched_calls.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One failing call at a time is all a test needs.
struct Failure {
    const char* call = nullptr;
    std::string path;
    int error = 0;
};
Failure g_failure;
int g_fsyncs = 0;
int g_syncfses = 0;
std::function<void()> g_at_flush;

bool Fails(const char* call, const char* path)
{
    if (g_failure.call == nullptr || strcmp(g_failure.call, call) != 0 || path == nullptr ||
        g_failure.path != path)
        return false;
    errno = g_failure.error;
    return true;
}

template <typename Call>
Call Real(const char* name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

// The whole path of `name` in the folder open as `folder`.
std::string PathAt(int folder, const char* name)
{
    if (folder == AT_FDCWD || name[0] == '/')
        return name;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return name;
    return std::string(path, static_cast<size_t>(length)) + "/" + name;
}

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode)
{
    if (Fails("mkdir", path))
        return -1;
    static auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

extern "C" int rename(const char* from, const char* to)
{
    if (Fails("rename", to))
        return -1;
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

// The stick's renames are made by name in a folder held open; a failure is
// still asked for by the new name's whole path.
extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    if (Fails("rename", PathAt(to_folder, to).c_str()))
        return -1;
    static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(from_folder, from, to_folder, to);
}

extern "C" int fsync(int fd)
{
    ++g_fsyncs;
    static auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int syncfs(int fd)
{
    ++g_syncfses;
    if (g_at_flush)
        g_at_flush();
    static auto real = Real<int (*)(int)>("syncfs");
    return real(fd);
}

// Where the system has no syncfs, the flush of the stick is the flush of
// every file system.
extern "C" void sync()
{
    ++g_syncfses;
    if (g_at_flush)
        g_at_flush();
    static auto real = Real<void (*)()>("sync");
    real();
}

namespace lt_test {

FailingCall::FailingCall(const char* call, const std::string& path, int error)
{
    g_failure = Failure{call, path, error};
}

FailingCall::~FailingCall()
{
    g_failure = Failure{};
}

}  // namespace lt_test

namespace lt_test {

FlushCount::FlushCount() : fsyncs_at_start_(g_fsyncs), syncfses_at_start_(g_syncfses) {}

int FlushCount::fsyncs() const
{
    return g_fsyncs - fsyncs_at_start_;
}

int FlushCount::syncfses() const
{
    return g_syncfses - syncfses_at_start_;
}

}  // namespace lt_test

namespace lt_test {

FlushHook::FlushHook(std::function<void()> at_flush)
{
    g_at_flush = std::move(at_flush);
}

FlushHook::~FlushHook()
{
    g_at_flush = nullptr;
}

}  // namespace lt_test
