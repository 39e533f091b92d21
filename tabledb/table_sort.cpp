// Operations over many records: ordering record-id lists by a field, and collecting the name
// hashes of all live records.
#include "platform/message_box.h"
#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"
#include "util/array_sorter.h"

namespace tolvane {

using namespace record_bytes;

namespace {

constexpr char16_t kNameHashField[] = u"名称哈希值";

// Sorts `ids` by one key per id: `keyOf(id, the record's cell or null)` gives the key of a
// record, the empty key for an empty slot. The sorter's scheme decides the order of equal keys.
template <typename Key, typename KeyOf, typename Sort>
void SortByKeys(const MemTable& table, int32_t field, std::vector<int32_t>& ids, KeyOf keyOf,
                Sort sort) {
    std::vector<Key> keys(ids.size());
    const NumberCells numbers = table.NumberColumn(field);
    for (size_t i = 0; i < ids.size(); ++i) {
        const uint8_t* cell = table.GetFieldPointer(ids[i], field);
        // A narrowed cell holds a code: the key is its value.
        uint64_t value = 0;
        if (cell != nullptr && numbers.narrow != nullptr) {
            value = numbers.Bits(ids[i]);
            cell = reinterpret_cast<const uint8_t*>(&value);
        }
        keys[i] = keyOf(ids[i], cell);
    }
    sort(static_cast<int32_t>(ids.size()) - 1, std::span<Key>(keys));
}

}  // namespace

void MemTable::SortIds(std::vector<int32_t>& ids, std::u16string_view fieldName,
                       int32_t ascending) const {
    const int32_t field = FindField(fieldName);
    if (field < 0 || ids.size() < 2) return;
    if (ids.size() > static_cast<size_t>(INT32_MAX)) return;
    const bool up = ascending != 0;
    ArraySorter sorter;
    const std::span<int32_t> companion(ids);

    auto numbers = [&]<typename Key>(auto sortUp, auto sortDown) {
        SortByKeys<Key>(
            *this, field, ids,
            [](int32_t, const uint8_t* cell) { return cell ? Load<Key>(cell) : Key{}; },
            [&](int32_t right, std::span<Key> keys) {
                (sorter.*(up ? sortUp : sortDown))(0, right, keys, companion);
            });
    };
    auto texts = [&](auto keyOf, bool wide) {
        SortByKeys<const void*>(*this, field, ids, keyOf, [&](int32_t right, std::span<const void*> keys) {
            if (up) {
                sorter.SortTextAscending(0, right, keys, wide, companion);
            } else {
                sorter.SortTextDescending(0, right, keys, wide, companion);
            }
        });
    };

    switch (fields_[field].type) {
        case FieldTypeInt8:
        case FieldTypeBool:
            numbers.operator()<int8_t>(&ArraySorter::SortByteAscending,
                                       &ArraySorter::SortByteDescending);
            break;
        case FieldTypeInt16:
            numbers.operator()<int16_t>(&ArraySorter::SortInt16Ascending,
                                        &ArraySorter::SortInt16Descending);
            break;
        case FieldTypeInt32: {
            // The int32 sort takes its companion as a pointer and a kind.
            std::vector<int32_t> keys(ids.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                const uint8_t* cell = GetFieldPointer(ids[i], field);
                keys[i] = cell ? Load<int32_t>(cell) : 0;
            }
            const int32_t right = static_cast<int32_t>(ids.size()) - 1;
            if (up) {
                sorter.SortAscending(0, right, keys, ids.data(), kCompanionInt32);
            } else {
                sorter.SortDescending(0, right, keys, ids.data(), kCompanionInt32);
            }
            break;
        }
        case FieldTypeInt64:
            numbers.operator()<int64_t>(&ArraySorter::SortInt64Ascending,
                                        &ArraySorter::SortInt64Descending);
            break;
        case FieldTypeDouble:
            numbers.operator()<double>(&ArraySorter::SortDoubleAscending,
                                       &ArraySorter::SortDoubleDescending);
            break;
        case FieldTypeText:
            // The stored texts themselves: references, not copies.
            texts([](int32_t, const uint8_t* cell) -> const void* { return cell ? LoadRef(cell) : nullptr; },
                  true);
            break;
        case FieldTypeUtf8Text:
            texts([this, field](int32_t id, const uint8_t*) -> const void* {
                return GetUtf8(id, field);
            },
                  false);
            break;
        case FieldTypeFixedText: {
            // Inline texts can sit at odd addresses; they are copied out so that the sort reads
            // whole, aligned units.
            const int32_t size = fields_[field].size;
            std::vector<std::u16string> copies(ids.size());
            size_t next = 0;
            texts(
                [&](int32_t, const uint8_t* cell) -> const void* {
                    std::u16string& copy = copies[next++];
                    if (cell) copy = LoadInlineText(cell, size);
                    return copy.c_str();
                },
                true);
            break;
        }
        default:  // byte strings and unknown types have no order
            break;
    }
}

int32_t CompareTextUnits(const char16_t* a, const char16_t* b) {
    for (size_t i = 0;; ++i) {
        // Units compare unsigned; the NUL of a shorter text is the smallest unit.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
}

int32_t MemTable::CollectNameHashes(std::vector<int32_t>& ids, std::vector<int32_t>& hashes) const {
    const int32_t field = FindField(kNameHashField);
    if (field < 0) {
        ShowMessageBox(u"信息:", std::u16string(u"不存在的字段:") + kNameHashField);
        return 0;
    }
    ids.assign(static_cast<size_t>(SlotCount()), 0);
    hashes.assign(static_cast<size_t>(SlotCount()), 0);
    size_t n = 0;
    for (int32_t id = 0; id < SlotCount(); ++id) {
        if (!IsLive(id)) continue;
        ids[n] = id;
        hashes[n] = GetInt32(id, field);
        ++n;
    }
    hashes.resize(n);
    return 1;
}

}  // namespace tolvane
