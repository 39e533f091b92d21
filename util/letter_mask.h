// Letter masks: a 32-bit summary of a text that lets a query term refuse most names with a few
// bit tests before any text is compared. The file index stores one for every name and full path,
// the clipboard history one for every record's text and source; every compiled query term
// carries its own.
//
// Thread-safety: pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// Bits 0-25: the letters a-z held by the text, in either case, or by any reading of any of its
// Chinese characters (a reading's "u" or "v" sets both, as the matchers take them as one letter).
inline constexpr int32_t kMaskLetterBits = (1 << 26) - 1;
inline constexpr int32_t kMaskLetterOrWildcard = 1 << 26;  // an ASCII letter, "?" or "*"
inline constexpr int32_t kMaskStar = 1 << 27;              // "*"
inline constexpr int32_t kMaskQuestion = 1 << 28;          // "?"
inline constexpr int32_t kMaskAsciiLetter = 1 << 29;       // A-Z or a-z
inline constexpr int32_t kMaskChinese = 1 << 30;           // a character of U+4E00..U+9FA5
inline constexpr int32_t kMaskDigit = static_cast<int32_t>(1u << 31);  // 0-9

// The mask of the text. The empty text, and a text of other characters only, give 0.
// Makes no allocation.
int32_t ComputeLetterMask(std::u16string_view text);

// 1 when a subject with this mask may match a term with this mask, so that the text match must
// run; 0 when the masks alone rule the match out. pinyinOn: initials or full pinyin is on.
int32_t FeatureMaskAdmits(int32_t subjectMask, int32_t termMask, int32_t pinyinOn);

}  // namespace tolvane
