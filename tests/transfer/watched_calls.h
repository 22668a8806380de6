#ifndef LOGTRAWLER_TESTS_WATCHED_CALLS_H
#define LOGTRAWLER_TESTS_WATCHED_CALLS_H

// System calls of the code under test, watched: one made to fail on one
// path, as a stick would that the tests cannot fill that way (a tmpfs takes
// any number of folders, and a rename between two names on it does not
// fail), and the flushes counted. The test binary that links
// watched_calls.cpp holds its own mkdir, rename, renameat, fsync, syncfs and
// sync, which pass every call on to the C library's unless a test said
// otherwise.

#include <functional>
#include <string>

namespace lt_test {

// From now on `call` ("mkdir" or "rename"; for rename the path is the new
// name, whole also where renameat gives it in a folder) fails with `error`
// when given `path`, until the object goes.
class FailingCall {
public:
    FailingCall(const char* call, const std::string& path, int error);
    ~FailingCall();
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;
};

// The fsync calls and the flushes of a file system (syncfs, or sync where a
// portable build flushes every file system instead) made since the object
// was made.
class FlushCount {
public:
    FlushCount();
    int fsyncs() const;
    int syncfses() const;

private:
    int fsyncs_at_start_;
    int syncfses_at_start_;
};

// Runs `at_flush` at every syncfs (or sync), before the flush itself, while the object
// lives: a test sees what the stick held when it was flushed.
class FlushHook {
public:
    explicit FlushHook(std::function<void()> at_flush);
    ~FlushHook();
    FlushHook(const FlushHook&) = delete;
    FlushHook& operator=(const FlushHook&) = delete;
};

}  // namespace lt_test

#endif
