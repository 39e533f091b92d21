#include "app/index/live/name_folding.h"

#include "platform/text_codec.h"

namespace tolvane {

std::u16string FoldedName(std::string_view name) {
    std::u16string folded = Utf8ToUtf16Lossless(name);
    for (char16_t& c : folded) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
            (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
            c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0x400 && c <= 0x40F) {
            c = static_cast<char16_t>(c + 0x50);
        } else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 &&
                   c != 0x149 && c != 0x17F) {
            // Pairs: even capital, odd small, but for the run from U+0139 to U+0148 and from
            // U+0179 to U+017E, where the capital is odd.
            const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            if ((c % 2 == 1) == oddCapitals) c = static_cast<char16_t>(c + 1);
        } else if (c == 0x178) {
            c = 0xFF;
        }
    }
    return folded;
}

std::string OtherLetterCase(std::string_view name) {
    std::string other(name);
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return other;
}

}  // namespace tolvane
