#ifndef LOGTRAWLER_TESTS_VERIFY_VERIFY_FIXTURE_H
#define LOGTRAWLER_TESTS_VERIFY_VERIFY_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/unit_env.h"
#include "support/unit_runner.h"
#include "verify/made_run.h"

namespace lt_test {

constexpr char kFastFolder[] = "fastdevlog_20261213101010";

// A unit whose stick holds the run folders a test builds; logtrawler-verify
// runs over them in the unit sandbox.
class VerifyTest : public ::testing::Test {
protected:
    // The host's path of a name on the stick, and the unit's.
    std::string Host(const std::string& name) const { return unit_.Path("/fs/usb0/" + name); }
    static std::string Stick(const std::string& name) { return "/fs/usb0/" + name; }

    RunResult Verify(const std::vector<std::string>& args)
    {
        RunResult result = RunVerify(unit_, args);
        EXPECT_FALSE(result.timed_out);
        return result;
    }

    UnitFolder unit_;
};

// The counts part of a folder's line.
inline std::string Counts(int intact, int grown, int altered, int missing, int not_in_record)
{
    return std::to_string(intact) + " intact, " + std::to_string(grown) + " grown, " + std::to_string(altered) +
           " altered, " + std::to_string(missing) + " missing, " + std::to_string(not_in_record) +
           " not in the record";
}

}  // namespace lt_test

#endif
