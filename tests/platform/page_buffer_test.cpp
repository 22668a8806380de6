#include <cstring>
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

TEST(PageBuffer, AnImpossibleSizeLeavesItEmpty)
{
    PageBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(100));
    EXPECT_FALSE(buffer.Allocate(~size_t{0} / 2));
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
}

}  // namespace
