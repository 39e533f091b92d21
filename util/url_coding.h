// Percent coding of URL query texts. A text becomes bytes in one of two encodings, chosen by a
// flag (non-zero: UTF-8; 0: the ANSI code page, which is GBK here), and each escape "%XX" stands
// for one of those bytes.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Every byte of the text's encoded form except A-Z, a-z, 0-9, "-", ".", "_" and "~" is written
// as "%" and two capital hexadecimal digits (a space is "%20", never "+"). Characters GBK cannot
// hold are encoded as "?" under flag 0.
std::u16string UrlEncode(std::u16string_view text, int32_t utf8);

// One level of decoding: "%" with two hexadecimal digits (either case) gives that byte; every
// other unit (a "+", a "%" without a valid escape) stands for its own encoded bytes, one unit at
// a time. The bytes are decoded once at the end, up to the first zero byte; invalid sequences
// become U+FFFD.
std::u16string UrlDecode(std::u16string_view text, int32_t utf8);

}  // namespace tolvane
