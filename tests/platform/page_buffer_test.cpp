#include <cstring>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "platform/page_buffer.h"

namespace {

TEST(PageBuffer, HoldsSmallAndLargePayloadsAndMovesThem)
{
    for (size_t size : {size_t{0}, size_t{257}, size_t{1536000}}) {
        SCOPED_TRACE(size);
        PageBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(size));
        EXPECT_EQ(buffer.size(), size);
        if (size > 0) {
            memset(buffer.data(), 0x5a, size);
            EXPECT_EQ(buffer.data()[size - 1], 0x5a);
        }
        PageBuffer moved(std::move(buffer));
        EXPECT_EQ(moved.size(), size);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.data(), nullptr);
        PageBuffer assigned;
        ASSERT_TRUE(assigned.Allocate(4096));
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size(), size);
        assigned.Release();
        EXPECT_EQ(assigned.size(), 0u);
    }
}

// Sizes no process of this build can hold, whatever its pointer width: the
// whole address space in pages (the program's own code and stack already
// live in it) and the largest size, which overflows when rounded up to
// pages. Half the address space is no such size: a 32-bit process can get
// two gibibytes.
TEST(PageBuffer, AnImpossibleSizeLeavesItEmpty)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t size : {~size_t{0} & ~(page - 1), ~size_t{0}}) {
        SCOPED_TRACE(size);
        PageBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(100));
        EXPECT_FALSE(buffer.Allocate(size));
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.data(), nullptr);
    }
}

}  // namespace
