#include "util/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tolvane {
namespace {

constexpr size_t kLarge = BufferPool<int32_t>::kSmallest;

std::vector<int32_t> WithRoom(size_t room) {
    std::vector<int32_t> list;
    list.reserve(room);
    return list;
}

// A list that needs room gets the memory of one handed back earlier, keeping what it holds.
TEST(BufferPoolTest, ReservesFromTheMemoryHandedBack) {
    BufferPool<int32_t> pool;
    std::vector<int32_t> old = WithRoom(8 * kLarge);
    const int32_t* memory = old.data();
    pool.Recycle(old);
    EXPECT_EQ(old.capacity(), 0u);
    std::vector<int32_t> list{1, 2, 3};
    pool.Reserve(list, 5 * kLarge);
    EXPECT_EQ(list.data(), memory);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 2, 3}));
    // Taken once only.
    std::vector<int32_t> other;
    pool.Reserve(other, 5 * kLarge);
    EXPECT_NE(other.data(), memory);
}

// The smallest memory that fits is taken; memory many times too large stays for a large list,
// and small lists are not kept at all; at most two, the largest, are kept.
TEST(BufferPoolTest, TakesTheSmallestFitAndKeepsTheLargest) {
    BufferPool<int32_t> pool;
    std::vector<int32_t> huge = WithRoom(64 * kLarge);
    std::vector<int32_t> middle = WithRoom(4 * kLarge);
    std::vector<int32_t> small = WithRoom(kLarge / 4);
    const int32_t* hugeMemory = huge.data();
    const int32_t* middleMemory = middle.data();
    pool.Recycle(huge);
    pool.Recycle(middle);
    pool.Recycle(small);  // too small to keep
    std::vector<int32_t> list;
    pool.Reserve(list, 3 * kLarge);
    EXPECT_EQ(list.data(), middleMemory);
    std::vector<int32_t> modest;
    pool.Reserve(modest, 2 * kLarge);  // the huge one is 32 times that: left alone
    EXPECT_NE(modest.data(), hugeMemory);
    std::vector<int32_t> all;
    pool.Reserve(all, 60 * kLarge);
    EXPECT_EQ(all.data(), hugeMemory);

    std::vector<int32_t> a = WithRoom(2 * kLarge), b = WithRoom(3 * kLarge), c = WithRoom(kLarge);
    const int32_t* bMemory = b.data();
    pool.Recycle(a);
    pool.Recycle(b);
    pool.Recycle(c);  // the smallest of three: dropped
    std::vector<int32_t> again;
    pool.Reserve(again, 3 * kLarge);
    EXPECT_EQ(again.data(), bMemory);
}

}  // namespace
}  // namespace tolvane
