// Base64 coding of byte values as the value cells use it (RFC 4648 layout, no line breaks).
// Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr std::u16string_view kBase64Alphabet =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Four characters per started group of three bytes, "=" padding; empty for count < 1.
// The alphabet must hold 64 characters.
std::u16string Base64Encode(const uint8_t* bytes, int64_t count,
                            std::u16string_view alphabet = kBase64Alphabet);

// Lenient decoder: CR and LF are skipped at the start of each group of four, characters outside
// the standard alphabet count as 0, "=" or the end of the text ends the data.
std::vector<uint8_t> Base64Decode(std::u16string_view text);

}  // namespace tolvane
