/*
 * Tests the queue through its public calls: order and limit for lists, the decoding of each kind
 * of block tag, the raw block layout that PushBlob writes, ShallowCopy's separate ownership, and
 * ordering with four producer threads and one consumer.
 */
#include "util/blob_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Builds a list of int entries. The tests read them back with GetInt or JoinTexts.
KeyValueList ListOf(std::initializer_list<int32_t> values) {
    KeyValueList list;
    for (int32_t v : values)
        list.AppendInt(v);
    return list;
}

TEST(BlobQueue, PopsInOrderAndHonoursTheLimit) {
    BlobQueue queue;
    KeyValueList out = ListOf({99});
    int32_t wasEmpty = -1;
    // An empty queue returns false and leaves the caller's list as it was.
    EXPECT_FALSE(queue.Pop(out, &wasEmpty));
    EXPECT_EQ(wasEmpty, 1);
    EXPECT_EQ(out.JoinTexts(u","), u"99");  // untouched

    queue.SetLimit(2);
    EXPECT_TRUE(queue.Push(ListOf({1, 2})));
    EXPECT_TRUE(queue.Push(ListOf({3})));
    // With a limit of 2 the third push is refused while two blocks wait.
    EXPECT_FALSE(queue.Push(ListOf({4})));
    EXPECT_TRUE(queue.Pop(out, &wasEmpty));
    EXPECT_EQ(wasEmpty, 0);
    // The first list pushed comes out first.
    EXPECT_EQ(out.JoinTexts(u","), u"1,2");
    EXPECT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.JoinTexts(u","), u"3");
    EXPECT_FALSE(queue.Pop(out));

    // Clearing frees pending blocks without decoding them (the sanitizer checks for leaks).
    queue.Push(ListOf({5}));
    queue.Clear();
    EXPECT_FALSE(queue.Pop(out, &wasEmpty));
    EXPECT_EQ(wasEmpty, 1);
}

TEST(BlobQueue, DecodesEveryBlockKind) {
    ByteBuffer bytes;
    EXPECT_EQ(DecodeQueueBlob(nullptr, bytes), 0);
    // Each case pairs a raw block with its expected payload. A text stops before its zero unit.
    // Tags 3 and 5 take 4 and 8 bytes. Tag 7 reads a length of 2. The bytes FF FF FF FF make a
    // negative length, which gives nothing. An unknown tag gives nothing. A text block with one
    // payload byte has no full unit.
    const struct {
        ByteBuffer block;
        ByteBuffer payload;
    } cases[] = {
        {{1, 0x61, 0, 0x62, 0, 0, 0}, {0x61, 0, 0x62, 0}},
        {{3, 1, 2, 3, 4}, {1, 2, 3, 4}},
        {{5, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{7, 2, 0, 0, 0, 9, 9}, {9, 9}},
        {{2, 0xFF, 0xFF, 0, 0, 9}, {9}},  // a length past the block gives what it holds
        {{2, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
        {{42, 1, 2}, {}},
        {{1, 0x61}, {}},  // a text without its terminator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeQueueBlob(std::make_unique<QueueBlob>(c.block), bytes), 1);
        EXPECT_EQ(bytes, c.payload);
    }
}

TEST(BlobQueue, RawBlocksKeepTheirTagAndBytes) {
    BlobQueue queue;
    EXPECT_EQ(queue.PopBlob(), nullptr);  // never waits

    queue.SetLimit(2);
    EXPECT_TRUE(queue.PushBlob(7, ByteBuffer{1, 2, 3}));
    EXPECT_TRUE(queue.PushBlob(2, ByteBuffer{}));
    EXPECT_FALSE(queue.PushBlob(2, ByteBuffer{9}));  // at the limit: refused, queue unchanged

    std::unique_ptr<QueueBlob> first = queue.PopBlob();
    ASSERT_NE(first, nullptr);
    // After the tag come the count 3 as four bytes, low byte first, and then the bytes themselves,
    // whatever the tag.
    EXPECT_EQ(*first, (QueueBlob{7, 3, 0, 0, 0, 1, 2, 3}));
    std::unique_ptr<QueueBlob> empty = queue.PopBlob();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, (QueueBlob{2, 0, 0, 0, 0}));  // a zero-length buffer is a 5-byte block
    EXPECT_EQ(queue.PopBlob(), nullptr);

    ByteBuffer bytes;
    // Tag 7 is read as a length followed by bytes, so the header is stripped.
    EXPECT_EQ(DecodeQueueBlob(std::move(first), bytes), 1);
    EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));

    queue.SetLimit(0);  // no limit
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(queue.PushBlob(2, ByteBuffer{static_cast<uint8_t>(i)}));
}

// The copy holds its own duplicate of the source's block. Each queue pops one, so neither frees
// the other's memory.
TEST(BlobQueue, CopiesShareTheLockButNotTheBlocks) {
    BlobQueue source;
    source.SetLimit(5);
    source.Push(ListOf({1}));
    BlobQueue copy;
    copy.ShallowCopy(source);
    EXPECT_EQ(copy.limit(), 5);
    KeyValueList out;
    EXPECT_TRUE(copy.Pop(out));
    EXPECT_TRUE(source.Pop(out));  // each queue frees only its own block
    EXPECT_EQ(out.GetInt(0), 1);
}

// No limit is set, so every push is accepted. Lists from different producers may interleave in any
// order, but each producer's own lists must arrive in the order pushed.
TEST(BlobQueue, HandsListsBetweenThreadsInOrder) {
    BlobQueue queue;
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.Push(ListOf({p, i}));
        });
    }
    // Holds, for each producer, the index that its next list must carry.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    KeyValueList out;
    while (received < kProducers * kPerProducer) {
        // Pop never waits, so the consumer yields and polls again until all 2000 lists have
        // arrived.
        if (!queue.Pop(out)) {
            std::this_thread::yield();
            continue;
        }
        const int p = out.GetInt(0);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kProducers);
        EXPECT_EQ(out.GetInt(1), next[p]++);  // each producer's lists keep their order
        ++received;
    }
    for (std::thread& t : producers)
        t.join();
    // All lists were received before the join, so nothing remains.
    EXPECT_FALSE(queue.Pop(out));
}

}  // namespace
}  // namespace tolvane
