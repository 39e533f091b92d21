// Conversions between UTF-8, UTF-16 and GBK (code page 936).
//
// Every decoder runs to the end of its input: an invalid byte sequence or a lone surrogate
// becomes U+FFFD (or "?" when encoding to GBK) and decoding goes on with the next unit.
//
// Names and paths of the file system are bytes, usually but not always UTF-8. They are kept
// losslessly: Utf8ToUtf16Lossless turns each byte that is not part of valid UTF-8 into one lone
// surrogate U+DC80-U+DCFF (0x80 + n stands for byte 0x80 + n), and Utf16ToUtf8 turns every such
// lone surrogate back into its byte, so that a name read from the system reaches the system
// again unchanged. ShowableText gives such a text for display, each kept byte shown as U+FFFD.
//
// All functions are safe to call from any thread; the GBK tables are built once, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr char16_t kReplacementChar = u'\uFFFD';

std::u16string Utf8ToUtf16(std::string_view utf8);
// Lone surrogates U+DC80-U+DCFF become the bytes 0x80-0xFF; other lone surrogates U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// For bytes that come from the file system (names, paths, mount points, links): valid UTF-8 as
// Utf8ToUtf16 reads it, every other byte as its lone surrogate (see above).
std::u16string Utf8ToUtf16Lossless(std::string_view bytes);
// The bytes Utf8ToUtf16Lossless reads as one character at the start of `utf8`: the length of a
// complete, valid sequence, else 1; 0 when empty. Matchers that walk UTF-8 names character by
// character use it to split exactly as the names are shown.
size_t Utf8CharLength(std::string_view utf8);

// The text with each lone surrogate U+DC80-U+DCFF (a kept byte) replaced by U+FFFD.
std::u16string ShowableText(std::u16string_view text);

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
// The bytes GbkToUtf16 reads as one character at the start of `gbk`: 2 for a lead byte with a
// trail byte that forms a character or a bad pair in the two-byte range, else 1; 0 when empty.
// Matchers that walk GBK bytes character by character use it to split exactly as the decoder.
size_t GbkCharLength(std::string_view gbk);

}  // namespace tolvane
