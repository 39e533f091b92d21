// The text comparisons behind every search: the whole-text wildcard and pinyin matcher in its
// UTF-16, UTF-8 and GBK forms, a plain substring test, and the keyword-span search with which the
// result list highlights what a query keyword stands for.
//
// In a pattern "*" stands for any run of characters and "?" for one character (each only while its
// switch is on), and an ASCII letter may stand for a Chinese character (U+4E00..U+9FA5) of the
// subject, by any of its readings: a Chinese character may take one letter as the first letter of
// a reading (initials), the letters of a whole reading (full pinyin), or the first letters of a
// reading (full pinyin with complete pinyin off). The subject matches when some such choice for
// each character, and some run for each "*", lets the whole pattern match; the cost stays within
// subject length x pattern length comparisons however many choices there are. A character is one
// UTF-16 unit, one UTF-8 sequence (its length given by its first byte) or one GBK character (a
// byte below 0x80, or a byte 0x80-0xFF with the byte after it). Texts are NUL-terminated; a
// character cut short by the terminator ends there.
//
// The six switches are int32 flags (non-zero = on), always in this order: case-sensitive, question
// mark, star, initials, full pinyin, complete pinyin.
//
// Thread-safety: pure functions over their arguments and read-only data (FindHighlightSpan also
// reads SearchSettings); any number of threads may call them. None allocates, except that
// FindHighlightSpan fills its output text and that patterns and keywords far longer than any typed
// query (hundreds of characters) take their working space from the heap.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// 1 when the whole subject matches the whole pattern, else 0.
int32_t MatchWildcardPinyin(const char16_t* subject, const char16_t* pattern, int32_t caseSensitive,
                            int32_t questionMark, int32_t star, int32_t initials,
                            int32_t fullPinyin, int32_t completePinyin);
int32_t MatchWildcardPinyinUtf8(const char* subject, const char* pattern, int32_t caseSensitive,
                                int32_t questionMark, int32_t star, int32_t initials,
                                int32_t fullPinyin, int32_t completePinyin);
int32_t MatchWildcardPinyinGbk(const char* subject, const char* pattern, int32_t caseSensitive,
                               int32_t questionMark, int32_t star, int32_t initials,
                               int32_t fullPinyin, int32_t completePinyin);

// 1 when the needle occurs in the subject, comparing byte by byte (A-Z folded to a-z on both
// sides when caseSensitive is 0); 0 otherwise and for an empty needle.
int32_t FindBytes(const char* subject, const char* needle, int32_t caseSensitive);

// The same test on GBK text, character by character: the needle is found only where it covers
// whole characters of the subject (never the trail byte of one and the lead byte of the next),
// and only one-byte characters are folded. A plain byte search would find terms inside other
// characters, since a GBK trail byte may equal a lead byte or an ASCII byte.
int32_t FindGbk(const char* subject, const char* needle, int32_t caseSensitive);

// The same test on UTF-16 units.
int32_t FindUnits(const char16_t* subject, const char16_t* needle, int32_t caseSensitive);

// 1 when the whole keyword matches the beginning of the text, character by character with the
// rules of the matchers above, except that "*" is an ordinary character and "?" always matches
// one character. On 1 the outputs (either may be null) receive where the match stopped in each:
// the nearest text end at which the keyword can end, and the keyword's end.
int32_t MatchKeywordPrefix(const char16_t* text, const char16_t* keyword, int32_t caseSensitive,
                           int32_t initials, int32_t fullPinyin, int32_t completePinyin,
                           const char16_t** textEnd, const char16_t** keywordEnd);

// Finds the leftmost part of the text, at least one character long, that the keyword matches
// (MatchKeywordPrefix with the switches of SearchSettings; of the parts that start there, the
// shortest). 1 and that part in span, or 0 and an
// empty span; an empty text or keyword gives 0.
int32_t FindHighlightSpan(std::u16string& span, const char16_t* text, const char16_t* keyword);

}  // namespace tolvane
