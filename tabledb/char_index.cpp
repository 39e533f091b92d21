#include "tabledb/char_index.h"

#include <algorithm>

namespace tolvane {

namespace {

// The slot of a unit: ASCII capitals fold to their small letter; U+FFFF has none (-1).
int32_t SlotOf(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return unit + 0x20;
    if (unit == 0xFFFF) return -1;
    return unit;
}

}  // namespace

CharIndex::CharIndex()
    : slots_(std::make_unique<std::unique_ptr<std::vector<int32_t>>[]>(kSlotCount)) {}

CharIndex::~CharIndex() = default;

void CharIndex::AddText(std::u16string_view text, int32_t id) {
    for (char16_t unit : text) {
        int32_t slot = SlotOf(unit);
        if (slot < 0) continue;
        auto& set = slots_[slot];
        if (!set) set = std::make_unique<std::vector<int32_t>>();
        // Texts are fed record by record, so the id is usually the largest: check the end first.
        if (set->empty() || set->back() < id) {
            set->push_back(id);
            continue;
        }
        auto at = std::lower_bound(set->begin(), set->end(), id);
        if (at == set->end() || *at != id) set->insert(at, id);
    }
}

const std::vector<int32_t>* CharIndex::Candidates(char16_t unit) const {
    int32_t slot = SlotOf(unit);
    if (slot < 0) return nullptr;
    return slots_[slot].get();
}

}  // namespace tolvane
