// Small text helpers of the content search: the square-cell progress bar of the pool's status
// line, the encoding names of the search window's encoding box, and the shortening of a matched
// line before it is shown.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::contentscan {

// How a searched file's bytes are read: -1 detect from the file's head, 0 UTF-16LE, 1 UTF-8,
// 2 GBK (code page 936). The numbers are those of DecodeTextAutoDetect.
using EncodingCode = int32_t;
inline constexpr EncodingCode kDetectEncoding = -1;
inline constexpr EncodingCode kEncodingUtf16Le = 0;
inline constexpr EncodingCode kEncodingUtf8 = 1;
inline constexpr EncodingCode kEncodingGbk = 2;

// A bar of `width` cells that stands for 0 to `total`.
struct TextProgressBar {
    int32_t width = 0;
    int64_t total = 0;
};

// "■" for each filled cell, "□" for the rest, a blank and the percent with at most two decimals
// (cut, not rounded) and "%". A current value above the total fills more than `width` cells and
// shows more than 100; a total of 0 counts as 0 %.
std::u16string FormatProgressBar(const TextProgressBar& bar, int64_t current);

// The code of an encoding name, compared exactly (case and blanks matter): "UTF8"/"UTF-8" 1,
// the UTF-16 spellings 0, "GBK"/"GBK2312" 2, anything else -1 (detect).
EncodingCode ParseEncodingName(std::u16string_view name);

// Texts of at most 100 units are returned unchanged; a longer one becomes its first
// 100 - suffix length units followed by the suffix (the suffix alone when that is 100 or more).
std::u16string TruncateText(std::u16string_view text, std::u16string_view suffix);

}  // namespace tolvane::contentscan
