// Conversions between UTF-8, UTF-16 and GBK (code page 936).
//
// Every decoder runs to the end of its input: an invalid byte sequence or a lone surrogate
// becomes U+FFFD (or "?" when encoding to GBK) and decoding goes on with the next unit.
// All functions are safe to call from any thread; the GBK tables are built once, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr char16_t kReplacementChar = u'\uFFFD';

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

std::u16string GbkToUtf16(std::string_view gbk);
// Characters that GBK cannot hold are written as "?".
std::string Utf16ToGbk(std::u16string_view utf16);

// Per-character GBK decoding for hot loops: IsGbkLeadByte tells whether a byte starts a
// two-byte character; DecodeGbkPair gives the character of a lead and trail byte, or 0 when the
// pair holds none. DecodeGbkSingle gives the character of a one-byte code (ASCII, and 0x80),
// or 0 when the byte is not a one-byte code.
bool IsGbkLeadByte(uint8_t byte);
char16_t DecodeGbkPair(uint8_t lead, uint8_t trail);
char16_t DecodeGbkSingle(uint8_t byte);

}  // namespace tolvane
