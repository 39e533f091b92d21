// Test helper: the readings of a character as the pinyin table stores them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/pinyin_data.h"

namespace tolvane::testing_util {

// The readings of a character of U+4E00..U+9FA5, in slot order.
inline std::vector<std::string> PinyinReadings(uint16_t code) {
    std::vector<std::string> out;
    const uint8_t* record = GetPinyinRecord(code);
    for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
        const char* reading = reinterpret_cast<const char*>(record + slot * kPinyinSlotBytes);
        if (reading[0] == 0) break;
        out.emplace_back(reading, strnlen(reading, kPinyinSlotBytes));
    }
    return out;
}

}  // namespace tolvane::testing_util
