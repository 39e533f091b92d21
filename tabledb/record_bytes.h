// Unaligned little-endian access to record bytes, and the value blocks records reference.
// Internal to the table database. Stateless; thread-safety is the caller's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvane::record_bytes {

static_assert(std::endian::native == std::endian::little,
              "records and files are little-endian and read in place");

// A value of T stored at any address (fields are packed without alignment).
template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void Store(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

// The block a text or byte field references, or null.
inline void* LoadRef(const uint8_t* at) {
    return Load<void*>(at);
}
inline void StoreRef(uint8_t* at, void* block) {
    Store<void*>(at, block);
}

// Length of a NUL-terminated UTF-16 text of at most `maxUnits` units.
inline size_t UnitLength(const char16_t* text, size_t maxUnits) {
    size_t n = 0;
    while (n < maxUnits && text[n] != 0)
        ++n;
    return n;
}

}  // namespace tolvane::record_bytes

namespace tolvane::record_bytes {

// The inline text of a fixed-length area of `bytes` bytes at any address: its units up to the
// first NUL unit or the end of the area.
inline std::u16string LoadInlineText(const uint8_t* at, int32_t bytes) {
    std::u16string text;
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
        char16_t unit = Load<char16_t>(at + i);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace tolvane::record_bytes
