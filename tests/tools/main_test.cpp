#include <gtest/gtest.h>

#include "support/unit_env.h"
#include "support/unit_runner.h"

namespace {

using lt_test::RunInUnit;
using lt_test::UnitFolder;

TEST(Main, UnknownOrMissingToolNamesPrintOneLineAndExitZero)
{
    UnitFolder unit;
    // The notification service is up, as on the unit, so the VIN thread
    // subscribes without a line of its own before main aborts it.
    lt_test::MakeDirs(unit.Path("/tmp/qxmc/QX_NPPService/subscriptions"));
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"fastdev"}, {"fastdevlog2"}, {"--help"}, {""}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        args.insert(args.begin(), lt_test::LogtrawlerPath());
        lt_test::RunResult r = RunInUnit(unit, args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Unknown parameter!!!\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
