// Lookups in the embedded pinyin reading table (resources/pinyin_data.h): the readings of a
// character of U+4E00..U+9FA5, and how many typed letters one of its readings accounts for.
//
// Thread-safety: pure functions over read-only data; any thread may call them at any time.
#pragma once

#include <cstdint>

#include "resources/pinyin_data.h"

namespace tolvane {

// True when the character has a record in the table (U+4E00..U+9FA5).
inline bool HasPinyinRecord(uint32_t code) {
    return code >= 0x4E00 && code <= 0x9FA5;
}

// GetPinyinRecord (resources/pinyin_data.h) gives the 42-byte record of a character.

// The number of leading letters of the NUL-terminated text that one reading of the character
// spells: readings are tried in slot order and the first that fits wins. A whole reading counts
// (the rest of the text is left for following characters), seven matched letters count, and a
// spelled prefix of a reading counts only when complete is 0. A-Z fold to a-z; "u" and "v" match
// each other. 0 when no reading fits or the character has no record.
int32_t MatchPinyinReading(uint16_t code, const char* letters, int32_t complete);
int32_t MatchPinyinReading(uint16_t code, const char16_t* letters, int32_t complete);

}  // namespace tolvane
