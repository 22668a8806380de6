#ifndef LOGTRAWLER_TESTS_TRANSFER_ENV_H
#define LOGTRAWLER_TESTS_TRANSFER_ENV_H

// The fixture of the transfer engine's tests: a clean unit, an output folder
// on the sandbox stick, and the utility log kept off the stick (in /tmp) so
// that it can be read after the stick has filled up.

#include <cstring>
#include <regex>
#include <string>

#include "frame/output_folder.h"
#include "frame/util_log.h"
#include "support/unit_env.h"

namespace lt_test {

constexpr char kOut[] = "/fs/usb0/out";
constexpr char kLogPath[] = "/tmp/util.log";

class TransferTest : public UnitTest {
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        MakeDirs(kOut);
        strcpy(g_usboutputpath, kOut);
        SetLogFileName("/tmp", "util.log");
    }

    static std::string Log() { return ReadFile(kLogPath); }

    // The log with every fourteen-digit time stamp replaced by "<stamp>".
    static std::string LogWithoutStamps()
    {
        return std::regex_replace(Log(), std::regex("\\b[0-9]{14}\\b"), "<stamp>");
    }

    // Runs `fn`, which must end with the I/O error exception; returns the
    // thrown value (0 when nothing was thrown).
    template <typename Fn>
    static int ThrownBy(Fn fn)
    {
        try {
            fn();
        } catch (int e) {
            return e;
        }
        return 0;
    }
};

}  // namespace lt_test

#endif
