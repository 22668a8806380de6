// main of the test binaries that run inside the unit sandbox: they clear and
// fill /fs and /tmp, so they refuse to start anywhere else.
#include <cstdio>

#include <gtest/gtest.h>

#include "support/unit_env.h"

int main(int argc, char** argv)
{
    if (!lt_test::InUnitSandbox()) {
        fprintf(stderr, "%s: runs only inside scripts/unit-sandbox\n", argv[0]);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
