// ZeroedBuffer: a block of memory that grows in place and whose new bytes always read zero.
//
// It backs the columns and the name area of a MemTable. The block is an anonymous mapping of the
// system's ordinary pages, grown by remapping (no copy of what it holds) and returned to the
// system whole; pages that were never written cost no memory, so a column sized for many slots
// costs only what its records use. Growing may move the block: addresses into it are valid until
// the next Grow, Reset or Release.
//
// Not thread-safe: the owner serialises every change. Not copyable; movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

class ZeroedBuffer {
  public:
    ZeroedBuffer() = default;
    ~ZeroedBuffer() { Release(); }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    ZeroedBuffer(ZeroedBuffer&& other) noexcept { *this = static_cast<ZeroedBuffer&&>(other); }
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept;

    // Maps fresh blocks for `blocks` (each empty) of at least the given sizes, side by side in
    // one mapping that begins and ends on a huge-page boundary and asks for transparent huge
    // pages throughout: blocks that are filled whole at once (a load's columns and names) then
    // take huge pages from their first byte to their last, where blocks mapped one by one start
    // and end with up to a huge page of ordinary pages each. The last block takes the room up to
    // the end. Each block is its own afterwards (grown, zeroed and released alone). False, every
    // block left empty, when one is not empty or the system has no memory for them.
    static bool MapTogether(std::span<ZeroedBuffer* const> blocks, std::span<const size_t> sizes);

    // Releases every block of `blocks`, blocks that lie side by side (as MapTogether maps them)
    // with one call for them all: given back one by one, each would cut the huge pages it
    // shares with its neighbours into ordinary ones first.
    static void ReleaseTogether(std::span<ZeroedBuffer* const> blocks);

    // Makes at least `bytes` bytes usable, keeping what the block holds; the bytes beyond the old
    // size read zero. False (the block unchanged) when the system has no memory for it.
    bool Grow(size_t bytes);
    // The block is about to be written whole (a load fills its columns and read buffers at
    // once): it asks for transparent huge pages whatever its size, as none of them can be left
    // partly used. What it gains by growing later keeps ordinary pages.
    void WillFill();
    // Makes the pages of the bytes [from, to) present now, in one call, where each would
    // otherwise be faulted in when first written: a page fault costs many times what the
    // page itself does. For bytes about to be written. False when the kernel declined (the
    // pages then come one fault at a time, as before).
    bool FaultIn(size_t from, size_t to);
    // Zeroes the bytes from `from` to the end and gives their whole pages back to the system for
    // good: the block keeps ordinary pages from then on, so that the kernel does not fill the
    // dropped ones back in as part of a huge page.
    void ZeroFrom(size_t from);
    // Gives every page back; the block is empty (Size 0) afterwards.
    void Release();

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;  // usable bytes: whole pages
};

}  // namespace tolvane
