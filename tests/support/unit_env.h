#ifndef LOGTRAWLER_TESTS_UNIT_ENV_H
#define LOGTRAWLER_TESTS_UNIT_ENV_H

// Helpers for test binaries that run whole inside the unit sandbox, where
// /fs, /tmp and /dev/hd0* are private fixture folders.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lt_test {

// True inside the unit sandbox (scripts/unit-sandbox).
bool InUnitSandbox();

// Empties /fs (keeping the /fs/usb0 mount point), /fs/usb0, /tmp and
// /unit/dev, never crossing into another file system mounted below them,
// and resets the frame's globals: no log file, no output folder, no callback.
void ResetUnit();

// Base fixture of the in-sandbox tests: a clean unit before every test.
class UnitTest : public ::testing::Test {
protected:
    void SetUp() override { ResetUnit(); }
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
void MakeDirs(const std::string& path);        // mkdir -p
void RemoveTree(const std::string& path);      // rm -rf
bool Exists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // sorted, no . and ..
std::vector<std::string> Lines(const std::string& text);    // split after each '\n'
size_t Count(const std::string& text, const std::string& what);  // occurrences, overlapping too
bool EndsWith(const std::string& text, const std::string& tail);

// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command);

// An argument list as the command calls take it: writable words, program
// name first, null at the end.
class ArgumentList {
public:
    ArgumentList(std::initializer_list<std::string> words) : words_(words)
    {
        for (std::string& w : words_)
            pointers_.push_back(&w[0]);
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// Number of descriptors this process holds open, after closing the folder
// watches kept from closed receivers.
int OpenDescriptorCount();

// Fills the file system holding `folder` by writing a filler file there
// until it reports ENOSPC; returns the filler's path (remove it to free space).
std::string FillUp(const std::string& folder);

// Runs `fn` with standard output (or error) captured and returns the text.
template <typename Fn>
std::string CaptureStdout(Fn fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
template <typename Fn>
std::string CaptureStderr(Fn fn)
{
    ::testing::internal::CaptureStderr();
    fn();
    fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace lt_test

#endif
