// MultiReplacer: replaces many fixed patterns in one left-to-right pass. At each position the
// longest registered pattern that matches wins; matching ignores the case of A-Z only; text
// outside matches is copied exactly; a replacement is never scanned again.
//
// Two tables indexed by the first unit and a set of first-two-unit pairs answer, for nearly
// every position, that no pattern can start there without consulting the pattern map.
//
// Thread-safety: ReplaceAll only reads, so any number of threads may replace at once once
// registration is over; AddPattern must not run alongside any other call on the same replacer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class MultiReplacer {
  public:
    MultiReplacer();

    // Registers a pattern; false, with nothing changed, for an empty one. A pattern registered
    // again in any letter case replaces the earlier replacement.
    bool AddPattern(std::u16string_view pattern, std::u16string_view replacement);
    // The text with every registered pattern replaced.
    std::u16string ReplaceAll(std::u16string_view text) const;

  private:
    static uint32_t PairKey(char16_t first, char16_t second) {
        return static_cast<uint32_t>(second) << 16 | first;
    }

    std::map<std::u16string, std::u16string, std::less<>> patterns;  // folded pattern -> text
    int32_t maxPatternLength = 0;
    std::vector<uint8_t> firstCharTable;   // 65,536 entries: some pattern starts with the unit
    std::vector<uint8_t> singleCharTable;  // 65,536 entries: the unit alone is a pattern
    std::set<uint32_t> prefixPairs;        // PairKey of the first two units of longer patterns
};

}  // namespace tolvane
