/*
 * Implements the queue and its block decoder. Push turns a list into its ToBinary image and hands
 * it to PushBlob, which builds the tagged block without the lock, then takes the shared mutex only
 * to check the limit and append. PopBlob removes the oldest block under the same mutex. Pop
 * decodes that block with DecodeQueueBlob and rebuilds the list with FromBinary. When a push
 * fails, nothing is queued.
 */
#include "util/blob_queue.h"

#include <climits>
#include <cstring>
#include <new>

namespace tolvane {

int32_t DecodeQueueBlob(std::unique_ptr<QueueBlob> block, ByteBuffer& bytes) {
    bytes.clear();
    if (!block) return 0;
    if (block->empty()) return 1;
    const uint8_t tag = (*block)[0];
    const uint8_t* payload = block->data() + 1;
    // The block is not empty here, so room, the payload length, cannot wrap below zero.
    const size_t room = block->size() - 1;
    // A length that claims more than the block holds is clipped to room.
    auto take = [&](size_t n) { bytes.assign(payload, payload + std::min(n, room)); };
    switch (tag) {
        case kQueueBlobText: {
            size_t n = 0;
            // Scans two-byte units until a zero unit. For the payload 61 00 62 00 00 00 it stops
            // at n = 4. Without a zero unit it stops when fewer than two bytes remain.
            while (n + 1 < room && (payload[n] | payload[n + 1]) != 0)
                n += 2;
            take(n);
            break;
        }
        case kQueueBlobInt32:
            take(4);
            break;
        case kQueueBlobInt64:
        case kQueueBlobDouble:
        case 6:
            take(8);
            break;
        case kQueueBlobBytes:
        case 7:
        case kQueueBlobList: {
            // With fewer than four bytes there is no length to read, so the payload stays empty.
            if (room < 4) break;
            int32_t n;
            std::memcpy(&n, payload, 4);
            // A zero or negative length gives an empty payload. A length of 65535 with one byte
            // left gives that one byte.
            if (n > 0) bytes.assign(payload + 4, payload + 4 + std::min<size_t>(n, room - 4));
            break;
        }
        default:
            break;
    }
    return 1;
}

BlobQueue::BlobQueue() : lock_(std::make_shared<std::mutex>()) {}

bool BlobQueue::Push(const KeyValueList& list) {
    ByteBuffer image;
    try {
        image = list.ToBinary();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return PushBlob(kQueueBlobList, image);
}

bool BlobQueue::PushBlob(uint8_t tag, const uint8_t* bytes, size_t count) {
    // The 5 is the tag byte plus the int32 count, so the whole block's size stays within an int32.
    if (count > static_cast<size_t>(INT32_MAX) - 5) return false;
    std::unique_ptr<QueueBlob> block;
    try {
        block = std::make_unique<QueueBlob>(5 + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    (*block)[0] = tag;
    const int32_t n = static_cast<int32_t>(count);
    std::memcpy(block->data() + 1, &n, 4);
    if (count > 0) std::memcpy(block->data() + 5, bytes, count);
    // The block is complete before the lock is taken, so the lock covers only the limit check and
    // the append.
    std::lock_guard<std::mutex> guard(*lock_);
    if (limit_ != 0 && items_.size() >= static_cast<size_t>(limit_)) return false;
    try {
        items_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::unique_ptr<QueueBlob> BlobQueue::PopBlob() {
    std::lock_guard<std::mutex> guard(*lock_);
    if (items_.empty()) return nullptr;
    std::unique_ptr<QueueBlob> block = std::move(items_.front());
    items_.pop_front();
    return block;
}

bool BlobQueue::Pop(KeyValueList& list, int32_t* wasEmpty) {
    std::unique_ptr<QueueBlob> block = PopBlob();
    if (wasEmpty) *wasEmpty = block ? 0 : 1;
    if (!block) return false;
    ByteBuffer image;
    DecodeQueueBlob(std::move(block), image);
    return list.FromBinary(image);  // empties the list, refuses a damaged image
}

void BlobQueue::Clear() {
    items_.clear();
}

void BlobQueue::ShallowCopy(const BlobQueue& other) {
    if (&other == this) return;
    std::deque<std::unique_ptr<QueueBlob>> copies;
    {
        std::lock_guard<std::mutex> guard(*other.lock_);
        for (const auto& block : other.items_)
            copies.push_back(std::make_unique<QueueBlob>(*block));
        // The limit is read under the source's lock, together with its blocks.
        limit_ = other.limit_;
    }
    items_.swap(copies);
    // From here on both queues serialize on one mutex. This queue's former blocks are freed when
    // copies leaves scope.
    lock_ = other.lock_;
}

}  // namespace tolvane
