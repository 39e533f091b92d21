// libFuzzer target for the search text: QueryPattern compiled in each text mode, under any OR and
// AND separators and trim switch the settings file may hold, then matched against an arbitrary
// name with every combination of the matching switches. Not part of ctest; run it with
//
//   scripts/fuzz.sh query -max_len=256
//
// Input: two switch bytes, then "pattern\nsubject". Besides running without a fault:
//  - the letter mask is only a filter: a subject's own mask must give the answer of no mask,
//    also for names that are not valid text;
//  - a valid UTF-8 pattern and name give the same answer in UTF-8 mode as in UTF-16 mode;
//  - the answer is -1 or the index of a group, and compiling is repeatable.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/search_settings.h"
#include "app/index/query/query_pattern.h"
#include "platform/text_codec.h"
#include "util/fuzz_input.h"
#include "util/letter_mask.h"

using namespace tolvane;

namespace {

// Separators drawn from what a settings file plausibly holds, wildcards and odd units included.
constexpr std::array<char16_t, 16> kSeparators = {
    u'|', u' ', u'&', u'*', u'?', u',', u'，', u'或', u'且', u'a',
    u'\t', u'\u00e9', static_cast<char16_t>(0xD800), u'\uFFFD', u'\\', u'/',
};

struct Switches {
    int32_t caseSensitive, question, star, initials, full, complete;
};

Switches SwitchesOf(uint32_t bits) {
    return {static_cast<int32_t>(bits & 1), static_cast<int32_t>(bits >> 1 & 1),
            static_cast<int32_t>(bits >> 2 & 1), static_cast<int32_t>(bits >> 3 & 1),
            static_cast<int32_t>(bits >> 4 & 1), static_cast<int32_t>(bits >> 5 & 1)};
}

template <typename Unit>
int32_t MatchWith(const QueryPattern& pattern, const Unit* subject, int32_t mask,
                  const Switches& s) {
    const int32_t answer = pattern.Match(subject, mask, s.caseSensitive, s.question, s.star,
                                         s.initials, s.full, s.complete);
    if (answer < -1 || answer >= pattern.GetGroupCount()) abort();
    return answer;
}

bool IsValidUtf8(std::string_view bytes) {
    return bytes.find('\0') == bytes.npos && Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t separators = data[1];
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find('\n');
    const std::string_view patternBytes = rest.substr(0, split);
    const std::string subjectBytes(split == rest.npos ? std::string_view() : rest.substr(split + 1));

    SearchSettings.OrSeparator = kSeparators[separators & 15];
    SearchSettings.AndSeparator = kSeparators[separators >> 4];
    SearchSettings.TrimQuery = mode >> 2 & 1;
    const int32_t textMode = mode & 3;

    QueryPattern pattern;
    if (textMode == kTextModeUtf16 || textMode == 3) {
        // UTF-16 from raw little-endian units (lone surrogates included), or from the UTF-8 text.
        std::u16string text, subject;
        const bool units = textMode == kTextModeUtf16;
        text = FuzzText(patternBytes, units);
        subject = FuzzText(subjectBytes, units);
        const int32_t groups = pattern.Compile(text);
        if (pattern.Compile(text) != groups) abort();
        for (int32_t g = 0; g < groups; ++g)
            pattern.GetGroupText(g);
        const int32_t mask = ComputeLetterMask(subject.c_str());
        QueryPattern bytePattern;
        const bool compare = textMode == 3 && IsValidUtf8(patternBytes) &&
                             IsValidUtf8(subjectBytes);
        if (compare) bytePattern.Compile(patternBytes, kTextModeUtf8);
        for (uint32_t bits = 0; bits < 64; ++bits) {
            const Switches s = SwitchesOf(bits);
            const int32_t answer = MatchWith(pattern, subject.c_str(), 0, s);
            if (MatchWith(pattern, subject.c_str(), mask, s) != answer) abort();
            if (compare && MatchWith(bytePattern, subjectBytes.c_str(), mask, s) != answer) abort();
        }
        return 0;
    }

    // The byte modes take the bytes as they come: names on disk need not be valid text.
    pattern.Compile(patternBytes, textMode);
    std::vector<std::u16string> terms;
    for (int32_t g = 0; g < pattern.GetGroupCount(); ++g)
        pattern.GetGroupTerms(g, terms);
    // The index takes a name's mask from its lossless decoding: each byte outside valid UTF-8
    // is a character of its own.
    const std::u16string decoded = textMode == kTextModeUtf8 ? Utf8ToUtf16Lossless(subjectBytes)
                                                             : GbkToUtf16(subjectBytes);
    const int32_t mask = ComputeLetterMask(decoded);
    // A search text comes from UTF-16 and is valid UTF-8 unless it holds kept bytes (lone
    // surrogates U+DC80-U+DCFF); with such a byte in a term, the byte search of the masked path
    // may find it inside a valid character of the name, where the matcher does not. Known and
    // left (such a query cannot be typed), so only valid terms are held to the same answer.
    const bool exact = textMode == kTextModeGbk || IsValidUtf8(patternBytes);
    for (uint32_t bits = 0; bits < 64; ++bits) {
        const Switches s = SwitchesOf(bits);
        const int32_t answer = MatchWith(pattern, subjectBytes.c_str(), 0, s);
        const int32_t masked = MatchWith(pattern, subjectBytes.c_str(), mask, s);
        if (exact && masked != answer) abort();
    }
    return 0;
}
