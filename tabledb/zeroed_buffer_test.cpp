#include "tabledb/zeroed_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvane {
namespace {

// A block that asked for huge pages (by its size, or filled whole at once) still grows in place
// with what it holds, however often: a table of millions of records keeps taking new ones.
TEST(ZeroedBufferTest, GrowsWithItsBytesAfterAskingForHugePages) {
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        size_t first;
        bool willFill;
    };
    for (const Case c : {Case{20 * kMiB + 3 * 4096, false}, Case{3 * kMiB + 4096, true},
                         Case{5 * kMiB + 4096, false}}) {
        SCOPED_TRACE(c.first);
        ZeroedBuffer buffer;
        ASSERT_TRUE(buffer.Grow(c.first));
        if (c.willFill) buffer.WillFill();
        std::memset(buffer.Data(), 7, c.first);
        size_t filled = c.first;
        for (int step = 0; step < 3; ++step) {
            const size_t size = filled * 2 + 4096;
            ASSERT_TRUE(buffer.Grow(size)) << "step " << step;
            const uint8_t* data = buffer.Data();
            ASSERT_EQ(data[0], 7);
            ASSERT_EQ(data[filled - 1], 7);
            ASSERT_EQ(data[filled], 0);
            ASSERT_EQ(data[size - 1], 0);
            std::memset(buffer.Data() + filled, 7, size - filled);
            filled = size;
            if (c.willFill) buffer.WillFill();
        }
    }
}

}  // namespace
}  // namespace tolvane
