#include "tabledb/zeroed_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

// Blocks mapped together are each a block of their own: zero at first, apart from each other,
// and each grown, zeroed and released alone without touching the bytes of the others.
TEST(ZeroedBufferTest, BlocksMappedTogetherLiveApart) {
    constexpr size_t kMiB = size_t{1} << 20;
    const std::vector<size_t> sizes = {4 * kMiB + 123, 1, 4096, 3 * kMiB, 17 * kMiB + 5};
    for (size_t changed = 0; changed < sizes.size(); ++changed) {
        SCOPED_TRACE(changed);
        std::vector<ZeroedBuffer> blocks(sizes.size());
        std::vector<ZeroedBuffer*> pointers;
        for (ZeroedBuffer& b : blocks)
            pointers.push_back(&b);
        ASSERT_TRUE(ZeroedBuffer::MapTogether(pointers, sizes));
        for (size_t k = 0; k < blocks.size(); ++k) {
            ASSERT_GE(blocks[k].Size(), sizes[k]);
            for (const size_t at : {size_t{0}, sizes[k] / 2, sizes[k] - 1})
                ASSERT_EQ(blocks[k].Data()[at], 0) << k << "@" << at;
            std::memset(blocks[k].Data(), int(k + 1), sizes[k]);
        }
        // The first starts where a huge page may.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0].Data()) % (2 * kMiB), 0u);
        auto expectOthers = [&] {
            for (size_t k = 0; k < blocks.size(); ++k) {
                if (k == changed) continue;
                EXPECT_EQ(blocks[k].Data()[0], k + 1) << k;
                EXPECT_EQ(blocks[k].Data()[sizes[k] - 1], k + 1) << k;
            }
        };
        ASSERT_TRUE(blocks[changed].Grow(3 * blocks[changed].Size()));
        EXPECT_EQ(blocks[changed].Data()[sizes[changed] - 1], changed + 1);
        EXPECT_EQ(blocks[changed].Data()[blocks[changed].Size() - 1], 0);
        expectOthers();
        blocks[changed].ZeroFrom(0);
        EXPECT_EQ(blocks[changed].Data()[sizes[changed] - 1], 0);
        expectOthers();
        blocks[changed].Release();
        expectOthers();
    }
}

// FaultIn makes exactly the pages of the bytes asked for present (every page a byte of them lies
// in), which still read zero; the pages around them stay unmapped until written.
TEST(ZeroedBufferTest, FaultInMakesThePagesOfItsBytesPresent) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    struct Case {
        size_t from, to;  // bytes asked for
        size_t firstPage, endPage;  // the pages that must be present
    } const cases[] = {
        {3 * page + 5, 9 * page + 1, 3, 10},
        {0, page, 0, 1},
        {7 * page, 7 * page + 1, 7, 8},
        {30 * page, 100 * page, 30, 32},  // cut at the block's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ZeroedBuffer buffer;
        ASSERT_TRUE(buffer.Grow(32 * page));
        // No huge pages here: each page is resident or not on its own.
        ::madvise(buffer.Data(), buffer.Size(), MADV_NOHUGEPAGE);
        if (!buffer.FaultIn(c.from, c.to)) {
            GTEST_SKIP() << "the kernel does not fault pages in ahead";
        }
        std::vector<unsigned char> resident(32);
        ASSERT_EQ(::mincore(buffer.Data(), 32 * page, resident.data()), 0);
        for (size_t p = 0; p < 32; ++p)
            EXPECT_EQ(resident[p] & 1, p >= c.firstPage && p < c.endPage ? 1 : 0) << "page " << p;
        for (size_t at = 0; at < 32 * page; at += page / 2)
            ASSERT_EQ(buffer.Data()[at], 0) << at;
    }
}

// Released together, blocks give back every page they held, whether they still lie side by side
// as mapped, were moved apart by growing, or never were together; nothing else is unmapped.
TEST(ZeroedBufferTest, BlocksReleasedTogetherGiveBackTheirPages) {
    constexpr size_t kMiB = size_t{1} << 20;
    const std::vector<size_t> sizes = {3 * kMiB + 5, 4096, 2 * kMiB};
    for (const int moved : {-1, 0, 1, 2}) {  // the block grown before the release, if any
        SCOPED_TRACE(moved);
        std::vector<ZeroedBuffer> blocks(sizes.size() + 1);
        std::vector<ZeroedBuffer*> pointers;
        for (size_t k = 0; k < sizes.size(); ++k)
            pointers.push_back(&blocks[k]);
        ASSERT_TRUE(ZeroedBuffer::MapTogether(pointers, sizes));
        ASSERT_TRUE(blocks.back().Grow(kMiB));  // one of its own
        pointers.push_back(&blocks.back());
        if (moved >= 0) {
            ASSERT_TRUE(blocks[size_t(moved)].Grow(4 * blocks[size_t(moved)].Size()));
        }
        ZeroedBuffer kept;
        ASSERT_TRUE(kept.Grow(4096));
        kept.Data()[0] = 5;
        std::vector<std::pair<uint8_t*, size_t>> held;
        for (ZeroedBuffer& b : blocks) {
            std::memset(b.Data(), 1, b.Size());
            held.emplace_back(b.Data(), b.Size());
        }
        ZeroedBuffer::ReleaseTogether(pointers);
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        for (size_t k = 0; k < blocks.size(); ++k) {
            EXPECT_EQ(blocks[k].Data(), nullptr) << k;
            EXPECT_EQ(blocks[k].Size(), 0u) << k;
            std::vector<unsigned char> resident((held[k].second + page - 1) / page);
            EXPECT_EQ(::mincore(held[k].first, held[k].second, resident.data()), -1) << k;
        }
        EXPECT_EQ(kept.Data()[0], 5);
    }
}

// A zeroed tail stays given back: the kernel may not gather its pages into a huge page with the
// bytes still held before it, as its background collapsing would after a load (MADV_COLLAPSE
// asks the same at once). The block still grows with what it holds afterwards.
TEST(ZeroedBufferTest, ZeroedTailStaysOutOfHugePages) {
    // MADV_COLLAPSE (Linux 6.1; the C library's headers do not name it yet). An older kernel
    // refuses it, and nothing is collapsed.
    constexpr int kCollapse = 25;
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    for (const size_t held : {kHuge + 25 * page + 7, 2 * kHuge - 3 * page}) {
        SCOPED_TRACE(held);
        ZeroedBuffer first, last;
        ZeroedBuffer* blocks[] = {&first, &last};
        const size_t sizes[] = {kHuge, 3 * kHuge};
        ASSERT_TRUE(ZeroedBuffer::MapTogether(blocks, sizes));
        std::memset(first.Data(), 3, first.Size());
        std::memset(last.Data(), 4, last.Size());
        last.ZeroFrom(held);
        // The huge page the held bytes end in, when the block's start lies on a boundary.
        const auto at = reinterpret_cast<uintptr_t>(last.Data());
        if (at % kHuge != 0) GTEST_SKIP() << "no huge-page boundaries here";
        uint8_t* const tailPage = last.Data() + held / kHuge * kHuge;
        const bool collapsed = ::madvise(tailPage, kHuge, kCollapse) == 0;
        const size_t keptPages = (held % kHuge + page - 1) / page;
        std::vector<unsigned char> resident(kHuge / page);
        ASSERT_EQ(::mincore(tailPage, kHuge, resident.data()), 0);
        for (size_t p = keptPages; p < resident.size(); ++p)
            ASSERT_EQ(resident[p] & 1, 0) << "page " << p << (collapsed ? ", collapsed" : "");
        ASSERT_EQ(last.Data()[held - 1], 4);
        ASSERT_EQ(last.Data()[held], 0);
        const size_t size = last.Size();
        ASSERT_TRUE(last.Grow(2 * size));
        EXPECT_EQ(last.Data()[0], 4);
        EXPECT_EQ(last.Data()[held - 1], 4);
        EXPECT_EQ(last.Data()[held], 0);
        EXPECT_EQ(last.Data()[2 * size - 1], 0);
        EXPECT_EQ(first.Data()[first.Size() - 1], 3);
    }
}

// Only empty blocks are mapped together: a block that holds bytes keeps them, and no other
// block is mapped.
TEST(ZeroedBufferTest, MapTogetherRefusesBlocksThatHoldBytes) {
    ZeroedBuffer empty, held;
    ASSERT_TRUE(held.Grow(4096));
    held.Data()[0] = 9;
    ZeroedBuffer* blocks[] = {&empty, &held};
    const size_t sizes[] = {4096, 4096};
    EXPECT_FALSE(ZeroedBuffer::MapTogether(blocks, sizes));
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(held.Data()[0], 9);
}

}  // namespace
}  // namespace tolvane
