#ifndef LOGTRAWLER_FRAME_TERMINAL_OUTPUT_H
#define LOGTRAWLER_FRAME_TERMINAL_OUTPUT_H

// What the utility prints on its standard output or standard error during a
// run, and the commands it waits for that write there, pass inside a
// TerminalOutput scope: a status line on the same terminal
// (tools/progress_line) is taken off first, so that it never shows inside
// their lines. Without a status line the scope does nothing.

#include <cstdarg>

// Where the text printed inside a scope left the terminal's cursor.
enum class LineEnd { kEnded, kOpen, kAsItWas };

// What a scope covers: lines the utility prints, during which the status
// line stays off; or a command, which may run for long and writes there at
// most a few lines of its own, mostly as it starts or ends: the status line
// decides when it may show again while the command runs.
enum class TerminalUse { kLines, kCommand };

struct TerminalOutputHooks {
    // Before anything is written on `fd` (1 or 2), and after it.
    void (*take_off)(int fd, TerminalUse use);
    void (*put_back)(int fd, TerminalUse use, LineEnd end);
};
// Null: no status line, nothing to do.
void SetTerminalOutputHooks(const TerminalOutputHooks* hooks);

class TerminalOutput {
public:
    explicit TerminalOutput(int fd, TerminalUse use = TerminalUse::kLines);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // What was written ends its line (the default), leaves it open, or was
    // nothing at all.
    void Ends(LineEnd end) { end_ = end; }

private:
    const TerminalOutputHooks* hooks_;
    int fd_;
    TerminalUse use_;
    LineEnd end_ = LineEnd::kEnded;
};

// vprintf on standard output inside a scope. `formatted`, of `size` bytes,
// gets the message as far as it fits, which also tells where it leaves the
// line (a message cut there leaves it open as far as anyone can tell).
void PrintOnStandardOutput(char* formatted, int size, const char* format, va_list args);

// printf on standard output inside a scope.
void PrintfOnStandardOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// perror inside a scope.
void ReportSystemError(const char* what);

#endif
