// NarrowCells: the values of one int64 or double field held in 4-byte codes, exactly.
//
// Most values of a file's size and write time fit a 32-bit code: sizes below 3.75 GiB (and -1),
// and day counts from 1960 to 2087 that are whole seconds (day + second / 86400.0, the form a
// date of whole seconds takes). A code from kSideStart on instead names an entry of a side list
// that keeps the value's 8 bytes as they are, so every value reads back bit for bit. Code 0 is
// the value 0 (0.0), as an empty cell must read.
//
// Not thread-safe: the table that owns it serialises every change (readers share it under the
// table's reader lock). Copyable (a deep copy of the side list).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tabledb/field_def.h"

namespace tolvane {

class NarrowCells {
  public:
    // Codes from here on name side entries.
    static constexpr uint32_t kSideStart = 0xF0000000u;
    // The int64 code of -1 (a folder's size); the codes below it are the values themselves.
    static constexpr uint32_t kInt64MinusOne = kSideStart - 1;
    // The double codes 1 .. kSideStart - 1 count seconds from the start of this day (1960-01-01
    // as a day count from 1899-12-30), one more than the second.
    static constexpr int64_t kFirstDay = 21915;

    // True for the field types whose values it holds.
    static constexpr bool Holds(uint8_t type) {
        return type == FieldTypeInt64 || type == FieldTypeDouble;
    }

    // The 8 bytes (as a little-endian number) of the value `code` stands for in a field of `type`.
    uint64_t Bits(uint32_t code, uint8_t type) const {
        if (code >= kSideStart) return side_[code - kSideStart];
        if (type == FieldTypeInt64) {
            return code == kInt64MinusOne ? ~uint64_t{0} : uint64_t{code};
        }
        if (code == 0) return 0;
        return std::bit_cast<uint64_t>(DayValue(code - 1));
    }

    // The code of a value that needs no side entry; false for the values that need one. Touches
    // no side list, so any thread may call it.
    static bool Code(uint8_t type, uint64_t bits, uint32_t& code) { return Encode(type, bits, code); }

    // Stores the value of `bits` into `cell` (whose old code it replaces). False, the cell
    // unchanged, when the value needs a side entry and none can be made.
    bool Store(uint32_t& cell, uint8_t type, uint64_t bits) {
        uint32_t code = 0;
        if (Encode(type, bits, code)) {
            Release(cell);
            cell = code;
            return true;
        }
        if (cell >= kSideStart) {  // its own entry takes the new value
            side_[cell - kSideStart] = bits;
            return true;
        }
        uint32_t entry = 0;
        if (!freeEntries_.empty()) {
            entry = freeEntries_.back();
            freeEntries_.pop_back();
            side_[entry] = bits;
        } else {
            if (side_.size() >= uint64_t{0xFFFFFFFFu} - kSideStart + 1) return false;
            try {
                side_.push_back(bits);
            } catch (...) {
                return false;
            }
            entry = static_cast<uint32_t>(side_.size() - 1);
        }
        cell = kSideStart + entry;
        return true;
    }

    // Room for `count` more side entries, so that as many Stores that need one make the list
    // grow once. Without the memory the list only grows as it goes.
    void ReserveSide(size_t count) {
        try {
            side_.reserve(side_.size() + count);
        } catch (...) {
        }
    }
    // Frees the side entry `cell` names, if any, and sets it to 0.
    void Release(uint32_t& cell) {
        if (cell >= kSideStart) {
            // Without room to keep the entry for reuse, it only stays unused.
            try {
                freeEntries_.push_back(cell - kSideStart);
            } catch (...) {
            }
        }
        cell = 0;
    }

    // Forgets every side entry (the cells are emptied by the caller).
    void Clear() {
        side_ = {};
        freeEntries_ = {};
    }

    // Side entries in use.
    size_t SideCount() const { return side_.size() - freeEntries_.size(); }

  private:
    // The day count of `seconds` from kFirstDay, formed as a date of whole seconds is.
    static double DayValue(uint32_t seconds) {
        const int64_t day = kFirstDay + seconds / 86400;
        return static_cast<double>(day) + static_cast<double>(seconds % 86400) / 86400.0;
    }

    // The code of a value that needs no side entry; false for the others.
    static bool Encode(uint8_t type, uint64_t bits, uint32_t& code) {
        if (bits == 0) {
            code = 0;
            return true;
        }
        if (type == FieldTypeInt64) {
            const auto value = static_cast<int64_t>(bits);
            if (value == -1) {
                code = kInt64MinusOne;
                return true;
            }
            if (value < 0 || value >= int64_t{kInt64MinusOne}) return false;
            code = static_cast<uint32_t>(value);
            return true;
        }
        const double value = std::bit_cast<double>(bits);
        if (!(value >= static_cast<double>(kFirstDay))) return false;  // NaN too
        const double day = std::floor(value);
        const double second = std::nearbyint((value - day) * 86400.0);
        const double seconds = (day - static_cast<double>(kFirstDay)) * 86400.0 + second;
        if (second >= 86400.0 || seconds >= static_cast<double>(kSideStart - 1)) return false;
        const auto candidate = static_cast<uint32_t>(seconds);
        if (std::bit_cast<uint64_t>(DayValue(candidate)) != bits) return false;
        code = candidate + 1;
        return true;
    }

    std::vector<uint64_t> side_;
    std::vector<uint32_t> freeEntries_;
};

// A read view of an int64 or double field's values for readers that go over many records: plain
// 8-byte cells, or codes of a NarrowCells. An empty view (a field the table lacks) reads 0.
// Valid as long as the table's columns are (MemTable::ColumnCells).
struct NumberCells {
    const uint8_t* cells = nullptr;        // 8 bytes a cell, or 4-byte codes when narrow is set
    const NarrowCells* narrow = nullptr;
    uint8_t type = 0;

    explicit operator bool() const { return cells != nullptr; }
    uint64_t Bits(int32_t id) const {
        if (cells == nullptr) return 0;
        if (narrow != nullptr) {
            uint32_t code;
            __builtin_memcpy(&code, cells + 4 * static_cast<size_t>(id), 4);
            return narrow->Bits(code, type);
        }
        uint64_t bits;
        __builtin_memcpy(&bits, cells + 8 * static_cast<size_t>(id), 8);
        return bits;
    }
    int64_t Int64(int32_t id) const { return static_cast<int64_t>(Bits(id)); }
    double Double(int32_t id) const { return std::bit_cast<double>(Bits(id)); }
};

}  // namespace tolvane
