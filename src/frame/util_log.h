#ifndef LOGTRAWLER_FRAME_UTIL_LOG_H
#define LOGTRAWLER_FRAME_UTIL_LOG_H

#include <atomic>

// Path of the utility log, "%s/%s" of the tool's output folder and its log
// file name; empty (messages go to standard output) until a tool names it.
extern char logFileName[256];
// The descriptor of the message being written, -1 between messages. Only a
// record for the reader of a core file: no call uses another call's descriptor.
extern std::atomic<int> log_fd;

// Appends one printf-like message to the utility log: one open, one write,
// one close. Returns the bytes written, or -1 when the log could not be
// opened (the message then goes to standard output) or the write failed.
// Leaves errno as the caller had it.
int UtilLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called with the text of every message once it has been written (or
// printed on standard output), on the thread that logged it, so that the run
// record can keep the lines that report failures. An observer must not log.
typedef void (*LogObserver)(const char* message);
void SetLogObserver(LogObserver observer);

// Names the log file "%s/%s" of folder and file (cut to 255 characters);
// with either argument null nothing changes.
void SetLogFileName(const char* folder, const char* file);

#endif
