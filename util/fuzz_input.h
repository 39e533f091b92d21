// What the libFuzzer drivers (the *_fuzz.cpp files, built for scripts/fuzz.sh) share: turning
// the fuzzer's bytes into texts. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace tolvane {

// The bytes as UTF-16LE units, an odd last byte dropped: any unit, lone surrogates included.
inline std::u16string FuzzUnits(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
}

// The bytes as UTF-16LE units (`units`) or as UTF-8 text.
inline std::u16string FuzzText(std::string_view bytes, bool units) {
    return units ? FuzzUnits(bytes) : Utf8ToUtf16(bytes);
}

inline std::string_view FuzzBytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tolvane
