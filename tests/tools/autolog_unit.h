#ifndef LOGTRAWLER_TESTS_TOOLS_AUTOLOG_UNIT_H
#define LOGTRAWLER_TESTS_TOOLS_AUTOLOG_UNIT_H

// Host side of autolog's end-to-end tests: the laid-out unit, and what a
// test reads of an autolog run in progress.

#include <string>

#include "laid_out_unit.h"

namespace lt_test {

class AutoLogUnitTest : public LaidOutUnitTest {
protected:
    // The log of the run whose output folder on the first stick is `name`.
    std::string Log(const std::string& name) const
    {
        return ReadFile(unit_.Path("/fs/usb0/" + name + "/logtrawler.autolog.log"));
    }
    // Waits until `cycles` cycles have ended and the task waits for its
    // next message.
    bool Idle(const std::string& name, size_t cycles) const
    {
        return WaitFor([&] {
            const std::string log = Log(name);
            return Count(log, "Copy end\n") >= cycles && EndsWith(log, "Copy end\nBefore Queue call\n");
        });
    }
};

}  // namespace lt_test

#endif
