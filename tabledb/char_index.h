// CharIndex: for every UTF-16 code unit, the set of record ids whose text (in one field of a
// MemTable) has contained that unit.
//
// Entries are only ever added: deleting a record or storing a new text leaves the old ids in
// place, so a set is a list of candidates that a reader must check against the record itself.
// ASCII capitals share the slot of their small letter; no other folding. The unit U+FFFF has no
// slot and is skipped. Not thread-safe: it changes only inside the owning table's operations,
// under the table's writer lock. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tolvane {

class CharIndex {
  public:
    // One slot for each code unit U+0000..U+FFFE.
    static constexpr int32_t kSlotCount = 65535;

    CharIndex();
    ~CharIndex();
    CharIndex(const CharIndex&) = delete;
    CharIndex& operator=(const CharIndex&) = delete;

    // Adds `id` under the slot of every unit of `text`; an id already in a set stays once.
    void AddText(std::u16string_view text, int32_t id);

    // The ascending ids recorded under `unit` (capitals read their small letter's slot);
    // null when none was ever added or the unit has no slot.
    const std::vector<int32_t>* Candidates(char16_t unit) const;

  private:
    // Sets are created lazily, only for units that occur.
    std::unique_ptr<std::unique_ptr<std::vector<int32_t>>[]> slots_;
};

}  // namespace tolvane
