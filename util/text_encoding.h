// Decoding of text files whose encoding is unknown: a byte-order mark decides when there is
// one; otherwise a statistics test on the byte pairs recognises UTF-16LE, and the rest is read
// as GBK or UTF-8, whichever fits the bytes better.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The encoding DecodeTextAutoDetect chose; the numbers are shared with the content search.
enum class TextEncodingCode : int32_t { Utf16Le = 0, Utf8 = 1, Gbk = 2 };

// The byte-order mark DecodeTextAutoDetect found.
enum class ByteOrderMarkCode : int32_t { None = 0, Utf16Le = 2, Utf8 = 3 };

// Detects the encoding of `bytes` and, when `text` is given, decodes them into it (a mark is
// not part of the text). `mark`, when given, receives the mark found. Never fails: bytes that
// are invalid in the chosen encoding become U+FFFD. Empty input gives Utf8 and an empty text.
TextEncodingCode DecodeTextAutoDetect(std::string_view bytes, std::u16string* text = nullptr,
                                      ByteOrderMarkCode* mark = nullptr);

// GBK or UTF-8, whichever decodes `bytes` to fewer units (a tie goes to UTF-8), decoded into
// `text` when given: the last step of DecodeTextAutoDetect, for callers that already know the
// bytes are not UTF-16.
TextEncodingCode ChooseGbkOrUtf8(std::string_view bytes, std::u16string* text = nullptr);

// True for the 145 punctuation and symbol units that Chinese texts use besides the ideographs.
bool IsCjkPunctuation(char16_t c);

}  // namespace tolvane
