/*
 * Replaces occurrences of stored patterns in a text, matching without ASCII case and taking the
 * longest pattern at each position. AddPattern stores the folded pattern and marks lookup tables
 * indexed by UTF-16 unit, which ReplaceAll uses to skip positions that cannot start any match.
 */
#include "plugins/netquery/multi_replacer.h"

#include <algorithm>

#include "util/text_helpers.h"

namespace tolvane {

MultiReplacer::MultiReplacer() : firstCharTable(65536, 0), singleCharTable(65536, 0) {}

bool MultiReplacer::AddPattern(std::u16string_view pattern, std::u16string_view replacement) {
    if (pattern.empty()) return false;
    std::u16string folded(pattern);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAsciiCase);
    maxPatternLength = std::max(maxPatternLength, static_cast<int32_t>(folded.size()));
    const char16_t first = folded[0];
    firstCharTable[first] = 1;
    if (folded.size() == 1) {
        singleCharTable[first] = 1;
    } else {
        prefixPairs.insert(PairKey(first, folded[1]));
    }
    // Adding the same folded pattern again replaces its replacement.
    patterns.insert_or_assign(std::move(folded), std::u16string(replacement));
    return true;
}

std::u16string MultiReplacer::ReplaceAll(std::u16string_view text) const {
    std::u16string result;
    result.reserve(text.size() * 2);
    std::u16string candidate;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = FoldAsciiCase(text[i]);
        // A unit is copied as it stands when it starts no pattern, or when it starts only longer
        // patterns and the pair with the next unit begins none. At the last unit the pair test is
        // skipped.
        if (!firstCharTable[c] ||
            (!singleCharTable[c] && i + 1 < n &&
             !prefixPairs.contains(PairKey(c, FoldAsciiCase(text[i + 1]))))) {
            result.push_back(text[i]);
            ++i;
            continue;
        }
        const size_t length = std::min(n - i, static_cast<size_t>(maxPatternLength));
        candidate.assign(text.substr(i, length));
        std::transform(candidate.begin(), candidate.end(), candidate.begin(), FoldAsciiCase);
        bool matched = false;
        // For example, with "ab" mapped to X and "a" to Y, the text "AbC" tries "ab" first and
        // gives "XC"; unmatched units keep their original case.
        for (size_t m = length; m > 0; --m) {
            const auto found = patterns.find(std::u16string_view(candidate).substr(0, m));
            if (found != patterns.end()) {
                result += found->second;
                i += m;
                matched = true;
                break;
            }
        }
        if (!matched) {
            result.push_back(text[i]);
            ++i;
        }
    }
    return result;
}

}  // namespace tolvane
