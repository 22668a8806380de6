/*
 * Wraps terminal writes in a scope that lets the registered hooks take the status line off before
 * and put it back after, telling put_back where the cursor was left. The hooks pointer is read
 * once per scope, so take_off and put_back always go to the same hooks even if others are set
 * meanwhile. The print helpers format the message first only to learn its line end, then print it.
 */
#include "frame/terminal_output.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<const TerminalOutputHooks*> g_hooks{nullptr};

}  // namespace

void SetTerminalOutputHooks(const TerminalOutputHooks* hooks)
{
    g_hooks = hooks;
}

// The hooks write on the terminal; what is printed inside the scope, perror
// above all, still finds errno as the caller left it.
TerminalOutput::TerminalOutput(int fd, TerminalUse use) : hooks_(g_hooks.load()), fd_(fd), use_(use)
{
    if (hooks_ == nullptr)
        return;
    const int caller_errno = errno;
    hooks_->take_off(fd_, use_);
    errno = caller_errno;
}

TerminalOutput::~TerminalOutput()
{
    if (hooks_ == nullptr)
        return;
    const int caller_errno = errno;
    hooks_->put_back(fd_, use_, end_);
    errno = caller_errno;
}

namespace {

// Empty output leaves the cursor as it was; a failed format, or one cut by the buffer (1030
// characters into 1024 bytes), counts as open.
LineEnd LineEndOf(const char* formatted, int length, int size)
{
    if (length == 0)
        return LineEnd::kAsItWas;
    if (length < 0 || length >= size)
        return LineEnd::kOpen;
    return formatted[length - 1] == '\n' ? LineEnd::kEnded : LineEnd::kOpen;
}

}  // namespace

void PrintOnStandardOutput(char* formatted, int size, const char* format, va_list args)
{
    va_list again;
    // vsnprintf uses up a va_list, so it gets the copy and `args` stays whole for vprintf.
    va_copy(again, args);
    const int length = vsnprintf(formatted, static_cast<size_t>(size), format, again);
    va_end(again);
    TerminalOutput out(STDOUT_FILENO);
    out.Ends(LineEndOf(formatted, length, size));
    vprintf(format, args);
}

void PrintfOnStandardOutput(const char* format, ...)
{
    char formatted[1024];
    va_list args;
    va_start(args, format);
    PrintOnStandardOutput(formatted, sizeof formatted, format, args);
    va_end(args);
}

void ReportSystemError(const char* what)
{
    TerminalOutput out(STDERR_FILENO);
    perror(what);
}
