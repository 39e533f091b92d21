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

// An input whose first byte chooses how the driver runs: `mode` is that byte, `text` the rest as
// UTF-16LE units when the mode's lowest bit is set, else as UTF-8 text. Empty inputs give none.
struct ModeAndText {
    uint8_t mode = 0;
    std::u16string text;
};
inline bool TakeModeAndText(const uint8_t* data, size_t size, ModeAndText& input) {
    if (size < 1) return false;
    input.mode = data[0];
    input.text = FuzzText(FuzzBytes(data + 1, size - 1), (input.mode & 1) != 0);
    return true;
}

}  // namespace tolvane
