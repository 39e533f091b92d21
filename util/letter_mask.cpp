#include "util/letter_mask.h"

#include "resources/pinyin_data.h"

namespace tolvane {

namespace {

constexpr int32_t LetterBit(uint32_t lower) {
    return 1 << (lower - 'a');
}

// The letter bits of every reading of a character that has a record.
int32_t ReadingLetterBits(uint16_t code) {
    const uint8_t* record = GetPinyinRecord(code);
    int32_t bits = 0;
    for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
        const uint8_t* reading = record + slot * kPinyinSlotBytes;
        if (reading[0] == 0) break;
        for (size_t i = 0; i < kPinyinSlotBytes && reading[i] != 0; ++i) {
            if (reading[i] >= 'a' && reading[i] <= 'z') bits |= LetterBit(reading[i]);
        }
    }
    // The matchers take "u" and "v" as one letter (a stored "lv" is found by "lu" and a stored
    // "lu" by "lv"), so a name must not be refused for lacking the other one.
    constexpr int32_t kUV = LetterBit('u') | LetterBit('v');
    if (bits & kUV) bits |= kUV;
    return bits;
}

}  // namespace

int32_t ComputeLetterMask(std::u16string_view text) {
    uint32_t mask = 0;
    bool letterOrWildcard = false;
    for (const char16_t unit : text) {
        if (unit == u'*') {
            mask |= static_cast<uint32_t>(kMaskStar);
            letterOrWildcard = true;
        } else if (unit == u'?') {
            mask |= static_cast<uint32_t>(kMaskQuestion);
            letterOrWildcard = true;
        } else if (unit >= u'A' && unit <= u'Z') {
            mask |= static_cast<uint32_t>(LetterBit(unit + ('a' - 'A')) | kMaskAsciiLetter);
            letterOrWildcard = true;
        } else if (unit >= u'a' && unit <= u'z') {
            mask |= static_cast<uint32_t>(LetterBit(unit) | kMaskAsciiLetter);
            letterOrWildcard = true;
        } else if (unit >= kPinyinFirstCode && unit <= kPinyinLastCode) {
            mask |= static_cast<uint32_t>(ReadingLetterBits(unit) | kMaskChinese);
        } else if (unit >= u'0' && unit <= u'9') {
            mask |= static_cast<uint32_t>(kMaskDigit);
        }
    }
    if (letterOrWildcard) mask |= static_cast<uint32_t>(kMaskLetterOrWildcard);
    return static_cast<int32_t>(mask);
}

int32_t FeatureMaskAdmits(int32_t subjectMask, int32_t termMask, int32_t pinyinOn) {
    if ((termMask & kMaskChinese) && !(subjectMask & kMaskChinese)) return 0;
    if ((termMask & kMaskDigit) && !(subjectMask & kMaskDigit)) return 0;
    if (!(termMask & kMaskAsciiLetter)) return 1;
    if (pinyinOn == 0 && !(subjectMask & kMaskAsciiLetter)) return 0;
    if (termMask & kMaskLetterBits & ~subjectMask) return 0;
    return 1;
}

}  // namespace tolvane
