/*
 * Manages growth and reference bookkeeping for a NameArea. EnsureRoom grows the block on demand
 * and reserves the leading zero byte, then Append and Add take room at the end. Replace reuses a
 * text's place when the new text fits, and Release and in-place shrinking only add to the garbage
 * count that WorthCompacting weighs. Used includes garbage and never shrinks until TakeBlock or
 * Clear resets it.
 */
#include "tabledb/name_area.h"

#include <algorithm>
#include <cstring>

namespace tolvane {
namespace {

// The area grows by half of what it holds, at least this much, so that appends stay cheap.
constexpr uint64_t kLeastGrowth = 64 * 1024;
// Compacting pays once garbage is half of the area and more than this.
constexpr uint64_t kLeastGarbage = 64 * 1024;

}  // namespace

// start is at least 1, so reference 0 never names a text. The limit is checked before the padding
// is added.
bool NameArea::EnsureRoom(uint64_t bytes) {
    const uint64_t start = std::max<uint64_t>(used_, 1);
    if (start + bytes > kMaxBytes) return false;
    const uint64_t needed = start + bytes + kPadding;
    if (needed > bytes_.Size()) {
        // Growth is half the used bytes, at least 64 KiB: with 1 MiB used in a 1 MiB block, a
        // 10-byte request grows it to 1.5 MiB. If that larger grow fails, exactly the needed size
        // is tried.
        const uint64_t grown = std::max<uint64_t>(needed, bytes_.Size() + std::max<uint64_t>(
                                                                           kLeastGrowth, used_ / 2));
        if (!bytes_.Grow(static_cast<size_t>(std::min<uint64_t>(grown, kMaxBytes + kPadding))) &&
            !bytes_.Grow(static_cast<size_t>(needed))) {
            return false;
        }
    }
    used_ = start;  // the leading zero byte, once there is a block
    return true;
}

bool NameArea::Reserve(uint64_t bytes) {
    return EnsureRoom(bytes);
}

bool NameArea::ReserveIn(ZeroedBuffer block, uint64_t bytes) {
    if (bytes_.Size() == 0 && used_ == 0 && block.Size() >= BlockBytesFor(bytes))
        bytes_ = std::move(block);
    return EnsureRoom(bytes);
}

void NameArea::Commit(uint64_t bytes) {
    used_ += bytes;
    bytes_.ZeroFrom(static_cast<size_t>(used_));
}

uint32_t NameArea::Append(size_t length) {
    if (!EnsureRoom(uint64_t{length} + 1)) return 0;
    const auto ref = static_cast<uint32_t>(used_);
    // Append writes the terminating zero itself; the caller fills the length bytes before it.
    bytes_.Data()[used_ + length] = 0;
    used_ += length + 1;
    return ref;
}

uint32_t NameArea::Add(std::string_view text) {
    // The empty text takes no room and returns reference 0, which also reads as empty.
    if (text.empty()) return 0;
    const uint32_t ref = Append(text.size());
    if (ref != 0) std::memcpy(bytes_.Data() + ref, text.data(), text.size());
    return ref;
}

uint32_t NameArea::Replace(uint32_t old, size_t length) {
    if (old != 0) {
        const size_t oldLength = std::strlen(At(old));
        // A text that fits is cut in place by a new zero byte, and the bytes it gives up count as
        // garbage: replacing a 10-byte text with 4 bytes adds 6.
        if (length <= oldLength) {
            bytes_.Data()[old + length] = 0;
            garbage_ += oldLength - length;
            return old;
        }
    }
    const uint32_t ref = Append(length);
    // The old text is released only once a new place exists, so a failed grow leaves it intact.
    if (ref != 0) Release(old);
    return ref;
}

void NameArea::Release(uint32_t ref) {
    // Garbage counts the text together with its zero byte.
    if (ref != 0) garbage_ += std::strlen(At(ref)) + 1;
}

bool NameArea::WorthCompacting() const {
    // For example, 100 KiB of garbage in 150 KiB used is worth compacting, but the same garbage in
    // 300 KiB used is not.
    return garbage_ >= kLeastGarbage && garbage_ * 2 >= used_;
}

void NameArea::Clear() {
    TakeBlock().Release();
}

ZeroedBuffer NameArea::TakeBlock() {
    ZeroedBuffer block = std::move(bytes_);
    used_ = 0;
    garbage_ = 0;
    return block;
}

}  // namespace tolvane
