// NameArea: every UTF-8 text of a MemTable in one contiguous block.
//
// A text is referred to by its place in the block, a 32-bit reference; the reference 0 is "no
// text" (the block starts with a zero byte, so it also reads as the empty text). Each text is
// stored with its terminating zero byte. A text that is replaced by one no longer than itself is
// overwritten where it stands; a longer one, and every new one, is appended. Texts left behind
// (replaced or deleted) are counted as garbage, which the table takes back by compacting the
// area when it grows large. At least kPadding zero bytes follow the last text, so that a search
// may read a few bytes beyond any text's end without leaving the block.
//
// Not thread-safe: changed only by its table under the table's writer lock; any number of readers
// may read it while none changes it. Not copyable; movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tabledb/zeroed_buffer.h"

namespace tolvane {

class NameArea {
  public:
    // Zero bytes always kept after the last text.
    static constexpr size_t kPadding = 64;
    // The largest the area may grow: references are 32 bits.
    static constexpr uint64_t kMaxBytes = uint64_t{UINT32_MAX} - kPadding;

    NameArea() = default;
    NameArea(NameArea&&) = default;
    NameArea& operator=(NameArea&&) = default;

    // The text of a reference (0 gives null).
    const char* At(uint32_t ref) const {
        return ref == 0 ? nullptr : reinterpret_cast<const char*>(bytes_.Data()) + ref;
    }
    // The first byte of the block; texts lie at Base() + ref.
    const char* Base() const { return reinterpret_cast<const char*>(bytes_.Data()); }
    // Where the owner writes the bytes of a text it was given room for.
    char* Writable(uint32_t ref) { return reinterpret_cast<char*>(bytes_.Data()) + ref; }

    // Room for a text of `length` bytes (and its zero byte) at the end, whose reference is
    // returned; the caller writes the bytes at Base() + ref. 0 when the area cannot grow.
    uint32_t Append(size_t length);
    // Stores a copy of `text` (no zero byte inside) and returns its reference; 0 for the empty
    // text or when the area cannot grow.
    uint32_t Add(std::string_view text);
    // Room for `length` bytes in place of the text `old`: the old place when the text fits there
    // (the bytes it leaves over become garbage), else a new place (the old text becomes garbage).
    // 0 when the area cannot grow; `old` is then left as it was.
    uint32_t Replace(uint32_t old, size_t length);
    // The text at `ref` is no longer referred to.
    void Release(uint32_t ref);

    // Bytes in use (including the leading zero byte and garbage) and bytes of garbage.
    uint64_t Used() const { return used_; }
    uint64_t Garbage() const { return garbage_; }
    // Whether so much of the area is garbage that compacting it pays.
    bool WorthCompacting() const;

    // Makes room for `bytes` more bytes at the end without moving what is there; false when the
    // area cannot grow. The bulk loader fills the room itself and then calls Commit.
    bool Reserve(uint64_t bytes);
    // Reserve for an area without a block, taking `block` (fresh, of at least
    // BlockBytesFor(bytes) bytes) for its block rather than mapping one of its own.
    bool ReserveIn(ZeroedBuffer block, uint64_t bytes);
    static uint64_t BlockBytesFor(uint64_t bytes) { return 1 + bytes + kPadding; }
    char* WritableEnd() { return reinterpret_cast<char*>(bytes_.Data()) + used_; }
    // The loader wrote `bytes` bytes at WritableEnd. The room it reserved beyond them (and the
    // padding) reads zero again and its pages go back to the system: a load reserves for the
    // most its texts could take, and the huge page its last text ends in would otherwise stay
    // whole.
    void Commit(uint64_t bytes);

    // Empties the area.
    void Clear();
    // Empties the area, handing its block to the caller (to be given back with others).
    ZeroedBuffer TakeBlock();

  private:
    bool EnsureRoom(uint64_t bytes);

    ZeroedBuffer bytes_;
    uint64_t used_ = 0;     // 0 until the first text, then at least 1 (the leading zero byte)
    uint64_t garbage_ = 0;
};

}  // namespace tolvane
