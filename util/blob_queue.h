// BlobQueue hands key-value lists from one thread to another, first in, first out. A pushed list
// is packed into one self-contained block (its KeyValueBinary image behind a small header) before
// the lock is taken; the lock covers only the append or removal of one block.
//
// Push and Pop are safe from any threads at once. Clear and destruction take no lock: the owner
// makes sure no other thread uses the queue then. Not copyable; ShallowCopy shares the lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "util/key_value_document.h"

namespace tolvane {

// Block tags; Push writes kQueueBlobList, PushBlob any tag, the decoder reads all of them.
inline constexpr uint8_t kQueueBlobText = 1;   // UTF-16LE text and a NUL unit
inline constexpr uint8_t kQueueBlobBytes = 2;  // int32 length, bytes (also tags 7 and 8)
inline constexpr uint8_t kQueueBlobInt32 = 3;
inline constexpr uint8_t kQueueBlobInt64 = 4;  // 8 bytes (also tag 6, a pointer-sized value)
inline constexpr uint8_t kQueueBlobDouble = 5;
inline constexpr uint8_t kQueueBlobList = 8;  // int32 length, a KeyValueBinary list image

// One queued block: the tag byte and its payload, exactly as long as they are.
using QueueBlob = ByteBuffer;

// The payload bytes of a block (a text without its terminator); consumes the block. 1 when a
// block was given, 0 for none. A payload that claims more bytes than the block holds gives
// what the block holds.
int32_t DecodeQueueBlob(std::unique_ptr<QueueBlob> block, ByteBuffer& bytes);

class BlobQueue {
  public:
    BlobQueue();
    ~BlobQueue() = default;
    BlobQueue(const BlobQueue&) = delete;
    BlobQueue& operator=(const BlobQueue&) = delete;

    // Appends the list; false when the queue is at its limit or memory runs out.
    bool Push(const KeyValueList& list);
    // Appends one block: the tag byte, the byte count as a little-endian int32, then the bytes,
    // whatever the tag. False (nothing queued) when the queue is at its limit, the bytes do not
    // fit an int32 count or memory runs out.
    bool PushBlob(uint8_t tag, const uint8_t* bytes, size_t count);
    bool PushBlob(uint8_t tag, const ByteBuffer& bytes) {
        return PushBlob(tag, bytes.data(), bytes.size());
    }
    // Removes and returns the oldest block undecoded (DecodeQueueBlob reads it); null at once
    // when the queue is empty.
    std::unique_ptr<QueueBlob> PopBlob();
    // Removes the oldest block and decodes it into `list` (emptied first); true when a list was
    // decoded. An empty queue leaves `list` as it was. `wasEmpty`, when given, tells whether the
    // queue was empty.
    bool Pop(KeyValueList& list, int32_t* wasEmpty = nullptr);
    // Frees every queued block without decoding it.
    void Clear();
    // Takes the other queue's limit and shares its lock; its blocks are duplicated, so each queue
    // owns and frees only its own.
    void ShallowCopy(const BlobQueue& other);

    // 0 means no limit.
    void SetLimit(int32_t limit) { limit_ = limit; }
    int32_t limit() const { return limit_; }

  private:
    std::deque<std::unique_ptr<QueueBlob>> items_;
    std::shared_ptr<std::mutex> lock_;
    int32_t limit_ = 0;
};

}  // namespace tolvane
