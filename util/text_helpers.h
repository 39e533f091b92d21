// Small operations on UTF-16 texts shared by the whole program: the CRC-32 name hash and the
// cache shard derived from it, splitting, trimming, comparing, concatenating, unescaping and
// classifying number texts. Encoding detection lives in util/text_encoding.h.
//
// Stateless and thread-safe, except that a SplitSource carries its own position (one owner).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The text of a C string that may be null (as a plug-in may pass): empty for a null pointer.
std::u16string TextOrEmpty(const char16_t* text);

// Space, tab, CR or LF: the blanks that trimming and the JSON reader skip.
bool IsBlank(char16_t c);

// The name hash stored for every file name: the standard CRC-32 (zlib, PNG) of the text's code
// units written as UTF-16LE, without a terminator; 0 for the empty text. Every producer and
// consumer of name hashes must use this function.
uint32_t TextCrc32(std::u16string_view text);

// The shards of an expiring cache (util/expiring_cache.h).
inline constexpr uint32_t kShardCount = 2000;

// TextCrc32 of the text modulo 2000 (0 for the empty text): the shard of an expiring cache.
int32_t ShardIndexOfText(std::u16string_view text);

// True when some code unit of `text` occurs in `set`; false when either is empty.
bool TextContainsAnyOf(std::u16string_view text, std::u16string_view set);

// Resolves the escapes \\ \r \n \t \" ; any other backslash pair is kept as written, and a
// backslash at the end stays.
std::u16string UnescapeText(std::u16string_view text);

// The first text followed by the optional ones in order; appending stops at the first absent one.
std::u16string ConcatTexts(std::u16string_view first,
                           std::optional<std::u16string_view> a = std::nullopt,
                           std::optional<std::u16string_view> b = std::nullopt,
                           std::optional<std::u16string_view> c = std::nullopt,
                           std::optional<std::u16string_view> d = std::nullopt,
                           std::optional<std::u16string_view> e = std::nullopt,
                           std::optional<std::u16string_view> f = std::nullopt);

// Shortens a text for display. Its length is counted in units up to its first NUL unit; a text of
// at most `limit` units comes back whole (up to that NUL), a longer one as its first
// limit - suffix length units followed by the suffix, exactly `limit` units in all (the suffix
// alone when it is `limit` units or longer).
std::u16string TruncateText(std::u16string_view text, std::u16string_view suffix,
                            size_t limit = 1024);

// Copies `value` into `*out`; false (and nothing done) when `out` is null.
bool AssignOptionalText(std::u16string* out, std::u16string_view value);

// A text being split by NextSplitPart, with the position of its next part. The view's text must
// outlive the splitting.
struct SplitSource {
    explicit SplitSource(std::u16string_view t) : text(t) {}
    std::u16string_view text;
    size_t position = 0;    // where the next part starts
    bool finished = false;  // the last part has been given
};

// Gives the next stretch of the source up to the next occurrence of the whole delimiter (the
// parts before the first, between two and after the last occurrence; any may be empty).
// Returns false (with an empty part) when the source or the delimiter is empty, or once all
// parts were given; that call rewinds the source, so the next one starts over.
bool NextSplitPart(std::u16string& part, SplitSource& source, std::u16string_view delimiter);

// True when `word` stands at `position` of `text`, ASCII letters compared without case; false
// for an empty text or a position outside it. An empty word matches.
bool MatchWordAtIgnoreCase(std::u16string_view text, int32_t position, std::u16string_view word);

// Removes trailing, then leading spaces, tabs, CRs and LFs, in place.
void TrimText(std::u16string& text);

// The text without its leading and trailing units up to U+0020 (blanks and control characters).
std::u16string_view TrimControlUnits(std::u16string_view text);
// The text without its leading units up to U+0020.
std::u16string_view TrimLeadingControlUnits(std::u16string_view text);
// The text without its trailing units up to U+0020.
std::u16string_view TrimTrailingControlUnits(std::u16string_view text);

// The kinds ClassifyNumberText tells apart.
enum class NumberTextKind : int32_t { Int32 = 1, Int64 = 2, Double = 3, NotANumber = 4 };

// An optional "-", a digit, then digits with at most one "."; with a "." it is Double, else Int32
// when it has fewer than ten digits and Int64 otherwise (however long).
NumberTextKind ClassifyNumberText(std::u16string_view text);

// Equality unit by unit; with exact false, A-Z and a-z are the same (nothing else folds).
bool TextEquals(std::u16string_view a, std::u16string_view b, bool exact);

// Element `index` becomes a copy of `text`; an index outside the list changes nothing.
void SetTextAt(std::vector<std::u16string>& list, size_t index, std::u16string_view text);

// A-Z to a-z; every other unit unchanged.
constexpr char16_t FoldAsciiCase(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// FoldAsciiCase on every unit of the text, in place.
inline void FoldAsciiCaseInPlace(std::u16string& text) {
    for (char16_t& c : text)
        c = FoldAsciiCase(c);
}

}  // namespace tolvane
