/*
 * Counts how many typed letters one of a Chinese character's stored readings spells. A single
 * template walks the character's fixed-size reading slots letter by letter, and the two overloads
 * feed it byte text or UTF-16 units.
 */
#include "app/index/query/pinyin_table.h"

namespace tolvane {

namespace {

template <typename Unit>
int32_t MatchReading(uint16_t code, const Unit* letters, int32_t complete) {
    if (!HasPinyinRecord(code)) return 0;
    const uint8_t* record = GetPinyinRecord(code);
    for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
        const uint8_t* reading = record + slot * kPinyinSlotBytes;
        // An empty slot ends the search, since readings are stored without gaps.
        if (reading[0] == 0) return 0;
        size_t k = 0;
        for (;;) {
            if (k == kPinyinSlotBytes) return static_cast<int32_t>(k);
            if (reading[k] == 0) return static_cast<int32_t>(k);  // k >= 1: slot not empty
            uint32_t c = static_cast<uint32_t>(letters[k]);
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            const uint32_t r = reading[k];
            // c == 0 (the end of the text) never equals a reading letter.
            if (c == r || (c == 'u' && r == 'v') || (c == 'v' && r == 'u')) {
                ++k;
                continue;
            }
            // A partial reading counts only when complete is 0: for 中 and "zg", k is 1 at the
            // mismatch, so 1 is returned; with complete 1 the loop moves on and the call ends with
            // 0.
            if (complete == 0 && k >= 1) return static_cast<int32_t>(k);
            break;  // try the next reading
        }
    }
    return 0;
}

}  // namespace

int32_t MatchPinyinReading(uint16_t code, const char* letters, int32_t complete) {
    return MatchReading(code, reinterpret_cast<const unsigned char*>(letters), complete);
}

int32_t MatchPinyinReading(uint16_t code, const char16_t* letters, int32_t complete) {
    return MatchReading(code, letters, complete);
}

}  // namespace tolvane
