// The content search's first pass over a file's raw bytes: of every OR group of the query it
// knows one text that each line the group matches must hold, encodes those texts for the file
// and finds where in the bytes a line could match, so that only those lines are decoded and
// handed to the query matcher. The matcher still decides every match: the filter may let a line
// through that does not match, never hold back one that does.
//
// An ASCII letter of a required text is found in either case. When a text holds letters, a line
// with a Chinese character qualifies as well, where a character may stand for a letter by its
// reading: unless one of the text's letters is in no reading of the line's Chinese characters
// and not in the line as an ASCII letter either. The lines are told apart by the separator. Where no sound test exists (a group without a required text, a
// text the encoding cannot carry exactly, letters in a UTF-16 file) the filter is not usable and
// every line is tested, as without it.
//
// Immutable once built; any thread may use a filter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/contentscan/text_tools.h"

namespace tolvane::contentscan {

// The part of an OR group's text (its terms joined by the AND character, as the host gives it)
// that every line the group matches must hold: the longest piece between wildcards and term
// separators, preferring one without ASCII letters. `splits` says which characters part terms.
// nullopt when the group has no such piece (only wildcards).
std::optional<std::u16string> RequiredGroupText(std::u16string_view groupText,
                                                const std::function<bool(char16_t)>& splits);

// The required text of each of the compiled query's `groups` OR groups (nullopt when one has
// none). `groupText` gives a group's text; `compileOne` compiles a text in the same way and gives
// its text when it makes exactly one group (nullopt otherwise): a character parts terms when
// "x", the character and "y" do not compile to the one term "*x<character>y*".
std::optional<std::vector<std::u16string>> RequiredQueryTexts(
    int32_t groups, const std::function<std::u16string(int32_t)>& groupText,
    const std::function<std::optional<std::u16string>(std::u16string_view)>& compileOne);

class LineFilter {
  public:
    // Not usable: every line is tested.
    LineFilter() = default;
    // One required text per OR group; `separator` is the line separator the reader splits at.
    // `sample`, bytes of the file, picks for each text the two bytes rarest in it, by which
    // places are tested before the whole text is compared.
    LineFilter(const std::vector<std::u16string>& required, EncodingCode encoding,
               std::u16string_view separator, std::string_view sample = {});

    bool Usable() const { return usable_; }

    // The most bytes of a file that a match of a required text can take (each of its units
    // matched by a character of up to four bytes): a window that starts this many bytes before
    // the end of the one before sees every such match whole.
    int64_t SpanBytes() const { return spanBytes_; }

    // The offset in `bytes` of the first place where a line may match (a required text begins
    // there, or the line that may match by readings starts there), or -1 when there is none.
    // bytes[0] starts a line, unless `insideLine`; `base` is its file offset: in a UTF-16 file a
    // text is found at even offsets only. Only texts that lie wholly inside `bytes` are found; a
    // last line cut off by the end of `bytes`, and with `insideLine` the first one (whose start
    // was looked at before), qualify when they hold a Chinese character with a reading.
    int64_t Find(const char* bytes, int64_t size, int64_t base, bool insideLine = false) const;

  private:
    struct Needle {
        std::string bytes;
        bool fold = false;  // holds an ASCII letter: compared without case
        size_t first = 0;   // the two bytes tested first, first < second or both 0
        size_t second = 0;
        uint32_t letters = 0;  // its ASCII letters, bit 0 for "a"
    };
    // The offset of the first line below `limit` in `bytes` that may match by readings, or -1.
    int64_t FindReadingLine(const uint8_t* bytes, int64_t size, int64_t limit) const;
    // Whether a line whose Chinese characters have readings of `readingLetters` may match.
    bool LineMayMatchByReadings(const uint8_t* line, int64_t size, uint32_t readingLetters) const;
    // The letters of the readings of the Chinese characters that start in bytes[0, size - 2).
    uint32_t ReadingLettersIn(const uint8_t* bytes, int64_t size) const;

    bool usable_ = false;
    bool wideUnits_ = false;  // UTF-16LE
    bool highBytesQualify_ = false;  // any place with a byte of 0x80 or above
    bool readingsQualify_ = false;   // lines that may match by readings
    bool gbk_ = false;
    char separatorByte_ = '\n';
    int64_t spanBytes_ = 0;
    std::vector<Needle> needles_;
};

}  // namespace tolvane::contentscan
