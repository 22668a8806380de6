/*
 * Checks DebugToolHandleIOError, which logs errno with its text and then, depending on the error
 * number and on whether the output folder is still there, throws, calls the installed I/O error
 * callback, or returns. SetUp makes the output folder, points g_usboutputpath at it and installs a
 * counting callback. That lets each test see whether the callback ran.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/io_error.h"
#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "support/unit_env.h"

namespace {

using lt_test::CaptureStdout;

// Counts the callback's calls; SetUp and each policy case reset it to 0.
int g_callback_calls = 0;
int CountingCallback(int arg)
{
    // The handler is expected to pass 0 to the callback.
    EXPECT_EQ(arg, 0);
    ++g_callback_calls;
    return 0;
}

class IOErrorTest : public lt_test::UnitTest {
protected:
    void SetUp() override
    {
        lt_test::UnitTest::SetUp();
        g_callback_calls = 0;
        lt_test::MakeDirs("/fs/usb0/out");
        strcpy(g_usboutputpath, "/fs/usb0/out");
        // Installing the callback prints trace lines, captured here so they stay out of the test's
        // output.
        CaptureStdout([] { SetIOErrorCallback(CountingCallback); });
    }
};

TEST_F(IOErrorTest, ARealFullStickThrows28WithoutTestingTheStick)
{
    // FillUp leaves /fs/usb0 with no free space; the returned filler file is removed at the end to
    // free the space again.
    std::string filler = lt_test::FillUp("/fs/usb0");
    int fd = open("/fs/usb0/out/data", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    char byte = 'x';
    ASSERT_EQ(write(fd, &byte, 1), -1);
    ASSERT_EQ(errno, ENOSPC);
    close(fd);
    // errno is set again because close may have changed it, and the handler reads errno.
    errno = ENOSPC;
    std::string out;
    try {
        out = CaptureStdout([] { DebugToolHandleIOError(); });
        FAIL() << "no exception";
    } catch (int e) {
        // The throw left the capture running, so it is ended here to collect what was printed
        // before the exception.
        out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(e, 28);
    }
    EXPECT_EQ(out,
              "DebugToolHandleIOError +\n"
              "Error No = 28, Text = No space left on device\n");
    // A full stick throws before the callback is reached, so it is never called.
    EXPECT_EQ(g_callback_calls, 0);
    remove(filler.c_str());
}

struct PolicyCase {
    const char* name;
    int error;
    bool folder_removed;
    int callback_calls;
    const char* log;
};

TEST_F(IOErrorTest, DecidesOnErrnoAndTheStateOfTheOutputFolder)
{
    const PolicyCase cases[] = {
        {"EINVAL, folder gone", EINVAL, true, 0,
         "DebugToolHandleIOError +\nError No = 22, Text = Invalid argument\nDebugToolHandleIOError -\n"},
        {"EIO, folder gone", EIO, true, 1,
         "DebugToolHandleIOError +\nError No = 5, Text = Input/output error\nEntered to exit\n"
         "DebugToolHandleIOError -\n"},
        {"ENOENT, folder writable", ENOENT, false, 0,
         "DebugToolHandleIOError +\nError No = 2, Text = No such file or directory\n"
         "DebugToolHandleIOError -\n"},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_callback_calls = 0;
        lt_test::MakeDirs("/fs/usb0/out");
        if (c.folder_removed)
            lt_test::RemoveTree("/fs/usb0/out");
        std::string out = CaptureStdout([&] {
            errno = c.error;
            DebugToolHandleIOError();
            // The handler must leave errno as it found it.
            EXPECT_EQ(errno, c.error);
        });
        EXPECT_EQ(out, c.log);
        EXPECT_EQ(g_callback_calls, c.callback_calls);
    }
}

TEST_F(IOErrorTest, WithoutACallbackAGoneFolderIsOnlyLogged)
{
    // With no callback installed, the EIO and missing-folder case has nothing to call, but it must
    // still log its exit line.
    g_iocallback = nullptr;
    lt_test::RemoveTree("/fs/usb0/out");
    std::string out = CaptureStdout([] {
        errno = EIO;
        DebugToolHandleIOError();
    });
    EXPECT_NE(out.find("Entered to exit\n"), std::string::npos);
}

TEST_F(IOErrorTest, ANullCallbackKeepsTheInstalledOne)
{
    // A null argument is ignored: the trace lines still print, but the callback set in SetUp stays
    // installed.
    std::string out = CaptureStdout([] { SetIOErrorCallback(nullptr); });
    EXPECT_EQ(out, "SetIOErrorCallback +\nSetIOErrorCallback -\n");
    EXPECT_EQ(g_iocallback, &CountingCallback);
}

}  // namespace
