/*
 * Keeps a table's records column by column: each field has a zeroed column of cells indexed by
 * slot id, a bitmap marks which slots hold a record, and ids of deleted records queue for reuse.
 * Text and byte-string cells hold references to blocks allocated one per value; UTF-8 texts live
 * in one shared name area, and their cells hold 32-bit references into it; a number field can be
 * narrowed so its cells hold 4-byte codes that a NarrowCells turns back into value bits. Fields
 * are defined before records are stored, and every column and the bitmap grow to the same slot
 * capacity. Each change marks the table changed, and setting a text also feeds the field's
 * character index if it has one.
 */
#include "tabledb/mem_table.h"

// The blocks come from mimalloc in the program; the plug-ins' copy of this module takes them from
// the C library's allocator, which every library of a host process shares, so that a plug-in
// never brings an allocator of its own into the host.
#ifdef TOLVANE_TABLEDB_SYSTEM_ALLOC
#include <cstdlib>
#else
#include <mimalloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/text_codec.h"
#include "tabledb/char_index.h"
#include "tabledb/record_bytes.h"
#include "tabledb/text_units.h"

namespace tolvane {

using namespace record_bytes;

namespace {

// Returns null when the allocator fails; callers then leave the field empty instead of failing the
// call.
void* AllocateBlock(size_t bytes) {
#ifdef TOLVANE_TABLEDB_SYSTEM_ALLOC
    return std::malloc(bytes);
#else
    return mi_malloc(bytes);
#endif
}

// Takes only blocks from AllocateBlock, which is built against the same allocator.
void FreeBlock(void* block) {
#ifdef TOLVANE_TABLEDB_SYSTEM_ALLOC
    std::free(block);
#else
    mi_free(block);
#endif
}

// Columns start with room for this many slots and then double, so that a full rebuild appends
// without remapping often; pages of slots not yet used cost no memory.
constexpr int64_t kFirstSlotCapacity = 1024;
// Slot ids are int32.
constexpr int64_t kMaxSlots = std::numeric_limits<int32_t>::max();

// A null `error` means the caller wants no message; the message is dropped.
void SetError(std::u16string* error, std::u16string message) {
    if (error) *error = std::move(message);
}

// Rejects "id" in any ASCII case ("ID", "Id", "iD"); longer names such as "ids" pass the size
// check and are allowed.
bool IsReservedName(std::u16string_view name) {
    if (name.size() != 2) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; };
    return lower(name[0]) == u'i' && lower(name[1]) == u'd';
}

// Only these two types own a block per value; UTF-8 texts refer into the shared name area, and
// fixed-length texts sit inline in the cell.
bool HoldsBlock(uint8_t type) {
    return type == FieldTypeText || type == FieldTypeBytes;
}

// Nulling the reference after freeing lets a later Clear or ReleaseValues pass over this cell
// without freeing the block twice.
void FreeRef(uint8_t* at) {
    FreeBlock(LoadRef(at));
    StoreRef(at, nullptr);
}

// Rounds up to whole 64-bit words: 65 slots take 2 words (16 bytes), 1024 slots take 16 words (128
// bytes).
size_t BitmapBytes(int64_t slots) {
    return static_cast<size_t>((slots + 63) / 64) * sizeof(uint64_t);
}

}  // namespace

// kNoSlots is a non-null zero word for a column with no storage yet; kNoCell is eight zero bytes
// handed out for a field whose cell size is 0.
const uint64_t MemTable::kNoSlots[1] = {0};
uint8_t MemTable::kNoCell[8] = {};

// The cell can differ from def.size: a UTF-8 text field keeps a 4-byte area reference in its cell
// although its record size is 8, and a fixed text of length 10 keeps its 22 bytes inline.
int32_t CellSizeOf(const FieldDef& def) {
    switch (def.type) {
        case FieldTypeText:
        case FieldTypeBytes:
            return kReferenceSize;
        case FieldTypeUtf8Text:
            return sizeof(uint32_t);
        case FieldTypeFixedText:
            return def.size;
        default:
            // A field of an unknown type never holds a value (a load stops at the first one): it
            // takes no cell, and reads as zero bytes.
            return IsKnownFieldType(def.type) ? FixedFieldSize(def.type) : 0;
    }
}

MemTable::MemTable() = default;

// The save's result is not checked; the blocks are released either way.
MemTable::~MemTable() {
    // A bound table that changed is written back; a failed save keeps the old file as it was.
    if (IsDirty() && autoSave_ == 1 && !path_.empty()) SaveFile(path_);
    ReleaseAll();
}

// Used by the destructor and by CopyFrom, which needs a table with no fields, slots or blocks
// before it copies.
void MemTable::ReleaseAll() {
    Clear(true);
    // Clear does nothing on a table without fields; slots and queue are released regardless.
    live_.Release();
    slotCount_ = 0;
    slotCapacity_ = 0;
    freeIds_ = {};
    recordSize_ = 0;
}

// New capacity is the largest of the request, 1024 and twice the old capacity, capped at the int32
// limit: with 1024 slots, asking for 1025 gives 2048; an empty table asking for 1 gets 1024.
// slotCapacity_ only moves once every column and the bitmap have grown, so a failure leaves the
// old capacity in force.
bool MemTable::ReserveSlots(int64_t slots) {
    if (slots <= slotCapacity_) return true;
    if (slots > kMaxSlots) return false;
    const int64_t capacity =
        std::min(kMaxSlots, std::max({slots, kFirstSlotCapacity, 2 * slotCapacity_}));
    for (size_t f = 0; f < columns_.size(); ++f) {
        if (!columns_[f].Grow(static_cast<size_t>(capacity) * static_cast<size_t>(cellSizes_[f])))
            return false;
    }
    if (!live_.Grow(BitmapBytes(capacity))) return false;
    slotCapacity_ = capacity;
    return true;
}

// The shared mapping is tried only on a table with no capacity and no names; otherwise, or when
// the mapping fails, each block grows on its own as ReserveSlots does.
bool MemTable::ReserveForLoad(int64_t slots, uint64_t nameBytes) {
    if (slotCapacity_ == 0 && names_.Used() == 0 && slots <= kMaxSlots) {
        // A table that holds nothing yet takes every block in one mapping: the load fills
        // them whole, so huge pages cover them end to end.
        const int64_t capacity = std::max(slots, kFirstSlotCapacity);
        std::vector<ZeroedBuffer*> blocks;
        std::vector<size_t> sizes;
        for (size_t f = 0; f < columns_.size(); ++f) {
            blocks.push_back(&columns_[f]);
            sizes.push_back(static_cast<size_t>(capacity) * static_cast<size_t>(cellSizes_[f]));
        }
        blocks.push_back(&live_);
        sizes.push_back(BitmapBytes(capacity));
        // The names last: the area's room beyond its texts is never touched.
        ZeroedBuffer names;
        blocks.push_back(&names);
        sizes.push_back(static_cast<size_t>(NameArea::BlockBytesFor(nameBytes)));
        if (ZeroedBuffer::MapTogether(blocks, sizes)) {
            slotCapacity_ = capacity;
            return names_.ReserveIn(std::move(names), nameBytes);
        }
    }
    return ReserveSlots(slots) && names_.Reserve(nameBytes);
}

// Word id / 64, bit id % 64: id 70 sets bit 6 of word 1. The caller keeps id below slotCapacity_.
void MemTable::MarkLive(int32_t id) {
    reinterpret_cast<uint64_t*>(live_.Data())[id >> 6] |= uint64_t{1} << (id & 63);
}

// Returns the new field's index, or -1 with a message for a reserved or duplicate name, a
// non-positive fixed-text length, an unknown type or a failed allocation. The table is marked
// changed once the name checks pass, also when a later check rejects the field.
int32_t MemTable::AddField(std::u16string_view name, uint8_t type, int32_t length,
                           std::u16string* error) {
    if (IsReservedName(name)) {
        SetError(error, u"[ ID ]为内部占用字段,无法使用!");
        return -1;
    }
    if (FindField(name) >= 0) {
        SetError(error, u"[ " + std::u16string(name) + u" ] 字段已存在,无法添加!");
        return -1;
    }
    MarkChanged();

    FieldDef def;
    def.name = std::u16string(name);
    def.type = type;
    if (type == FieldTypeFixedText) {
        if (length <= 0) {
            SetError(error, u"[ " + def.name + u" ] 定长文本长度,必须大于0,无法添加!");
            return -1;
        }
        // Computed in 64 bits so a huge length cannot wrap: length 5 gives 12 bytes, and the sum
        // with the current record size must stay within int32.
        int64_t size = 2 * int64_t{length} + 2;
        if (size + recordSize_ > std::numeric_limits<int32_t>::max()) {
            SetError(error, u"分配内存失败!");
            return -1;
        }
        def.size = static_cast<int32_t>(size);
    } else {
        // FixedFieldSize is 0 for codes outside 1-10, so fields of unknown type only enter a table
        // through loaded definitions, never through here.
        def.size = FixedFieldSize(type);
        if (def.size == 0) {
            SetError(error, u"[ " + def.name + u" ] 未知的数据类型!");
            return -1;
        }
    }

    // The new column reads zero in every slot: the field is empty in every existing record.
    const int32_t cellSize = CellSizeOf(def);
    ZeroedBuffer column;
    if (slotCapacity_ > 0 &&
        !column.Grow(static_cast<size_t>(slotCapacity_) * static_cast<size_t>(cellSize))) {
        SetError(error, u"分配内存失败!");
        return -1;
    }
    fields_.push_back(std::move(def));
    cellSizes_.push_back(cellSize);
    columns_.push_back(std::move(column));
    charIndexes_.push_back(nullptr);  // fields made here are never indexed
    ComputeLayout();
    return FieldCount() - 1;
}

// Packs fields in order after field 0, which keeps the offset it carries (0 for one made by
// AddField): sizes 4, 8 and 12 give offsets 0, 4 and 12 and a record of 24 bytes. The name map is
// rebuilt from scratch, so a repeated name maps to its last field.
int32_t MemTable::ComputeLayout() {
    nameToIndex_.clear();
    int64_t total = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i >= 1) fields_[i].offset = fields_[i - 1].offset + fields_[i - 1].size;
        nameToIndex_[fields_[i].name] = static_cast<int32_t>(i);
        total += fields_[i].size;
    }
    recordSize_ = static_cast<int32_t>(total);
    return recordSize_;
}

// An out-of-range field gives offset 0.
int32_t MemTable::GetFieldOffset(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return 0;
    return fields_[field].offset;
}

// An out-of-range field reads as FieldTypeInt8.
uint8_t MemTable::GetFieldType(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return 1;
    return fields_[field].type;
}

int32_t MemTable::FindField(std::u16string_view name) const {
    auto it = nameToIndex_.find(std::u16string(name));
    return it == nameToIndex_.end() ? -1 : it->second;
}

int32_t MemTable::CellSize(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return 0;
    return cellSizes_[static_cast<size_t>(field)];
}

// A column with no storage yet (capacity 0) gives the shared zero word, so callers never receive
// null for a valid field.
const uint8_t* MemTable::ColumnCells(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return nullptr;
    const uint8_t* cells = columns_[static_cast<size_t>(field)].Data();
    return cells ? cells : reinterpret_cast<const uint8_t*>(kNoSlots);
}

// Freed ids are reused oldest first, before the slot count grows. The slot is not marked live
// here: the record becomes live when SetValue or SetUtf8 first stores into it.
int32_t MemTable::NewRecordId() {
    MarkChanged();
    if (!freeIds_.empty()) {
        int32_t id = freeIds_.front();
        freeIds_.pop_front();
        return id;
    }
    if (!ReserveSlots(int64_t{slotCount_} + 1)) throw std::bad_alloc();
    return slotCount_++;
}

// A table whose fields all have size 0 (or none at all) accepts no record.
bool MemTable::ReviveSlot(int32_t id, std::u16string* error) {
    if (IsLive(id)) return true;
    if (recordSize_ == 0) {
        SetError(error, u"当前表,没有任何字段!");
        return false;
    }
    // The cells of an empty slot are zero: the record starts empty.
    MarkLive(id);
    return true;
}

// A NUL-free slice is expected; an empty one clears the field. Returns false when the name area
// has no room, leaving the field empty.
bool MemTable::StoreUtf8(int32_t id, int32_t field, std::string_view utf8) {
    auto* cell = reinterpret_cast<uint32_t*>(Cell(id, field));
    if (utf8.empty()) {
        names_.Release(*cell);
        *cell = 0;
        return true;
    }
    // The old reference goes in so its room can be given up for the new text; 0 back means no
    // room.
    const uint32_t ref = names_.Replace(*cell, utf8.size());
    if (ref == 0) {  // the area is full: like a failed allocation, the field is left empty
        names_.Release(*cell);
        *cell = 0;
        return false;
    }
    std::memcpy(names_.Writable(ref), utf8.data(), utf8.size());
    *cell = ref;
    CompactNamesIfWorthIt();
    return true;
}

// `count` is the number of UTF-16 units behind `units`; the UTF-8 length is measured first so the
// area reserves exactly what WriteUtf8 then fills.
bool MemTable::StoreUtf8FromUnits(int32_t id, int32_t field, const uint8_t* units, size_t count) {
    auto* cell = reinterpret_cast<uint32_t*>(Cell(id, field));
    if (count == 0) {
        names_.Release(*cell);
        *cell = 0;
        return true;
    }
    const size_t length = text_units::Utf8Length(units, count);
    const uint32_t ref = names_.Replace(*cell, length);
    if (ref == 0) {
        names_.Release(*cell);
        *cell = 0;
        return false;
    }
    text_units::WriteUtf8(units, count, names_.Writable(ref));
    *cell = ref;
    CompactNamesIfWorthIt();
    return true;
}

// Called after each store, so room left behind by replaced texts is reclaimed as it builds up.
void MemTable::CompactNamesIfWorthIt() {
    if (names_.WorthCompacting()) CompactNames();
}

// Copies each live, non-empty UTF-8 cell's text into an area sized to the used bytes minus the
// garbage, rewriting the cell to the new reference, then swaps the areas. If the new area cannot
// be reserved, nothing changes.
void MemTable::CompactNames() {
    NameArea fresh;
    if (!fresh.Reserve(names_.Used() - names_.Garbage())) return;  // stays as it is
    for (int32_t field = 0; field < FieldCount(); ++field) {
        if (fields_[static_cast<size_t>(field)].type != FieldTypeUtf8Text) continue;
        for (int32_t id = 0; id < slotCount_; ++id) {
            if (!IsLive(id)) continue;
            auto* cell = reinterpret_cast<uint32_t*>(Cell(id, field));
            if (*cell != 0) *cell = fresh.Add(names_.At(*cell));
        }
    }
    names_ = std::move(fresh);
}

// Returns 1 on success and 0 on bad arguments (without a message) or a rejected value (with one).
// `length` counts UTF-16 units for text types, bytes for byte strings, and must equal the field
// size for numbers. A failed block allocation or a full name area leaves the field empty and still
// returns 1.
int32_t MemTable::SetValue(int32_t id, int32_t field, const void* data, int32_t length,
                           std::u16string* error) {
    if (id < 0 || id >= SlotCount() || field < 0 || field >= FieldCount()) return 0;
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    MarkChanged();
    if (!ReviveSlot(id, error)) return 0;

    const FieldDef& def = fields_[field];
    uint8_t* at = Cell(id, field);
    const size_t count = static_cast<size_t>(length);
    switch (def.type) {
        case FieldTypeText: {
            FreeRef(at);
            if (count == 0) return 1;
            auto* block = static_cast<char16_t*>(AllocateBlock(2 * count + 2));
            if (!block) return 1;  // a failed allocation leaves the field empty
            std::memcpy(block, data, 2 * count);
            block[count] = 0;
            StoreRef(at, block);
            UpdateCharIndex(id, field, std::u16string_view(block, count));
            return 1;
        }
        case FieldTypeUtf8Text: {
            // The text ends at its NUL unit or at `length`, whichever comes first.
            auto* units = static_cast<const char16_t*>(data);
            const std::u16string_view text(units, count == 0 ? 0 : UnitLength(units, count));
            StoreUtf8FromUnits(id, field, reinterpret_cast<const uint8_t*>(text.data()),
                               text.size());
            if (!text.empty()) UpdateCharIndex(id, field, text);
            return 1;
        }
        case FieldTypeBytes: {
            FreeRef(at);
            if (count == 0) return 1;
            auto* block = static_cast<uint8_t*>(AllocateBlock(count + 4));
            if (!block) return 1;
            // The block holds the int32 byte count followed by the bytes, which CopyFrom relies on
            // to size its copy.
            Store<int32_t>(block, length);
            std::memcpy(block + 4, data, count);
            StoreRef(at, block);
            return 1;
        }
        case FieldTypeFixedText: {
            // Cleared first, so a text that is too long leaves the field empty.
            std::memset(at, 0, def.size);
            // At least one NUL unit must remain: with size 12 (length 5), 5 units take 10 bytes
            // and pass, 6 units take 12 and are rejected.
            if (def.size <= 2 * int64_t{length}) {
                SetError(error, u"当前写入文本,长度超出限制!");
                return 0;
            }
            std::memcpy(at, data, 2 * count);
            UpdateCharIndex(id, field, LoadInlineText(at, def.size));
            return 1;
        }
        default:
            if (length != def.size) {
                SetError(error, u"未知字段类型?");
                return 0;
            }
            // A narrowed cell holds a code: Store receives the old code, may replace it, and the
            // new code is written back.
            if (IsNarrow(field)) {
                uint64_t bits = 0;
                std::memcpy(&bits, data, sizeof bits);
                uint32_t code = Load<uint32_t>(at);
                if (!narrow_[static_cast<size_t>(field)]->Store(code, def.type, bits)) {
                    SetError(error, u"分配内存失败!");
                    return 0;
                }
                Store<uint32_t>(at, code);
                return 1;
            }
            // A field of an unknown type keeps nothing (it has no cell).
            if (count > 0 && cellSizes_[static_cast<size_t>(field)] > 0) std::memcpy(at, data, count);
            return 1;
    }
}

int32_t MemTable::SetValue(int32_t id, int32_t field, std::u16string_view text,
                           std::u16string* error) {
    // Lengths beyond int32 are refused before the narrowing cast.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    return SetValue(id, field, text.data(), static_cast<int32_t>(text.size()), error);
}

int32_t MemTable::SetUtf8(int32_t id, int32_t field, std::string_view utf8) {
    if (id < 0 || id >= SlotCount() || field < 0 || field >= FieldCount()) return 0;
    if (fields_[static_cast<size_t>(field)].type != FieldTypeUtf8Text) return 0;
    MarkChanged();
    if (!ReviveSlot(id, nullptr)) return 0;
    // Cut at the first NUL; without one, find gives npos and the whole text stays. A full name
    // area leaves the field empty, and 1 is still returned.
    utf8 = utf8.substr(0, utf8.find('\0'));
    StoreUtf8(id, field, utf8);
    if (!utf8.empty() && charIndexes_[static_cast<size_t>(field)])
        UpdateCharIndex(id, field, Utf8ToUtf16Lossless(utf8));
    return 1;
}

// Gives back each field's storage (codes, blocks, area texts) but leaves inline cells as they are;
// DeleteRecord zeroes those.
void MemTable::ReleaseValues(int32_t id) {
    for (int32_t field = 0; field < FieldCount(); ++field) {
        const uint8_t type = fields_[static_cast<size_t>(field)].type;
        if (IsNarrow(field)) {
            uint32_t code = Load<uint32_t>(Cell(id, field));
            narrow_[static_cast<size_t>(field)]->Release(code);
            Store<uint32_t>(Cell(id, field), code);
        } else if (HoldsBlock(type)) {
            FreeRef(Cell(id, field));
        } else if (type == FieldTypeUtf8Text) {
            auto* cell = reinterpret_cast<uint32_t*>(Cell(id, field));
            names_.Release(*cell);
            *cell = 0;
        }
    }
}

// Returns 0 for a slot that is not live, so deleting twice queues the id only once.
int32_t MemTable::DeleteRecord(int32_t id) {
    if (!IsLive(id)) return 0;
    MarkChanged();
    ReleaseValues(id);
    // An empty slot's cells are zero, so that a reused id starts as an empty record.
    for (int32_t field = 0; field < FieldCount(); ++field) {
        const auto cellSize = static_cast<size_t>(cellSizes_[static_cast<size_t>(field)]);
        if (cellSize > 0) std::memset(Cell(id, field), 0, cellSize);
    }
    reinterpret_cast<uint64_t*>(live_.Data())[id >> 6] &= ~(uint64_t{1} << (id & 63));
    freeIds_.push_back(id);
    return 1;
}

// A table without fields returns 0 and is not marked changed. Only live slots are walked, since
// dead slots hold null references. Without withDefinitions, the fields, their columns (now empty)
// and narrowed mappings stay, so ReserveSlots can grow them again.
int32_t MemTable::Clear(bool withDefinitions) {
    if (fields_.empty()) return 0;
    for (int32_t field = 0; field < FieldCount(); ++field) {
        if (!HoldsBlock(fields_[static_cast<size_t>(field)].type)) continue;
        for (int32_t id = 0; id < slotCount_; ++id) {
            if (IsLive(id)) FreeRef(Cell(id, field));
        }
    }
    // A loaded table's blocks lie side by side: they go back together.
    ZeroedBuffer names = names_.TakeBlock();
    std::vector<ZeroedBuffer*> blocks = {&live_, &names};
    for (ZeroedBuffer& column : columns_)
        blocks.push_back(&column);
    ZeroedBuffer::ReleaseTogether(blocks);
    for (const auto& narrow : narrow_) {
        if (narrow) narrow->Clear();
    }
    slotCount_ = 0;
    slotCapacity_ = 0;
    freeIds_ = {};
    if (withDefinitions) {
        charIndexes_.clear();
        fields_.clear();
        cellSizes_.clear();
        columns_.clear();
        narrow_.clear();
        nameToIndex_.clear();
        recordSize_ = 0;
    }
    MarkChanged();
    return 1;
}

// Null for a dead record or bad field; a field with no cell gets the shared zero bytes. For a
// narrowed field the pointer is to its 4-byte code; ValueBytes turns it into value bits.
uint8_t* MemTable::GetFieldPointer(int32_t id, int32_t field) {
    if (field < 0 || field >= FieldCount() || !IsLive(id)) return nullptr;
    if (cellSizes_[static_cast<size_t>(field)] == 0) return kNoCell;
    return Cell(id, field);
}

// The non-const version only looks up a pointer, so calling it from a const table changes nothing.
const uint8_t* MemTable::GetFieldPointer(int32_t id, int32_t field) const {
    return const_cast<MemTable*>(this)->GetFieldPointer(id, field);
}

// Returns an empty view for types NarrowCells cannot hold; `narrow` is set only when the column
// holds codes, telling the reader to decode them.
NumberCells MemTable::NumberColumn(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return {};
    const uint8_t type = fields_[static_cast<size_t>(field)].type;
    if (!NarrowCells::Holds(type)) return {};
    NumberCells view;
    view.cells = ColumnCells(field);
    view.narrow = IsNarrow(field) ? narrow_[static_cast<size_t>(field)].get() : nullptr;
    view.type = type;
    return view;
}

// The existing column is read as 8-byte cells and rewritten as 4-byte codes. Zero bits keep code 0
// from the zeroed buffer, so empty and dead slots need no entry. On any failure the new mapping
// and codes are dropped and the field stays as it was.
bool MemTable::NarrowField(int32_t field) {
    if (field < 0 || field >= FieldCount()) return false;
    const uint8_t type = fields_[static_cast<size_t>(field)].type;
    if (!NarrowCells::Holds(type)) return false;
    if (IsNarrow(field)) return true;
    auto narrow = std::make_unique<NarrowCells>();
    ZeroedBuffer codes;
    if (slotCapacity_ > 0 && !codes.Grow(static_cast<size_t>(slotCapacity_) * 4)) return false;
    const uint8_t* cells = columns_[static_cast<size_t>(field)].Data();
    auto* out = reinterpret_cast<uint32_t*>(codes.Data());
    for (int32_t id = 0; id < slotCount_; ++id) {
        const auto bits = Load<uint64_t>(cells + 8 * static_cast<size_t>(id));
        if (bits != 0 && !narrow->Store(out[id], type, bits)) return false;
    }
    // narrow_ grows only when a field is narrowed, so it can be shorter than the field list.
    if (narrow_.size() <= static_cast<size_t>(field)) narrow_.resize(static_cast<size_t>(field) + 1);
    narrow_[static_cast<size_t>(field)] = std::move(narrow);
    columns_[static_cast<size_t>(field)] = std::move(codes);
    cellSizes_[static_cast<size_t>(field)] = 4;
    return true;
}

// The returned pointer for a narrowed field points at `scratch`, so it is valid only while the
// caller's scratch lives and is not reused.
const uint8_t* MemTable::ValueBytes(int32_t field, const uint8_t* at, uint64_t& scratch) const {
    if (at == nullptr || !IsNarrow(field)) return at;
    scratch = narrow_[static_cast<size_t>(field)]->Bits(Load<uint32_t>(at),
                                                        fields_[static_cast<size_t>(field)].type);
    return reinterpret_cast<const uint8_t*>(&scratch);
}

const char* MemTable::GetUtf8(int32_t id, int32_t field) const {
    if (field < 0 || field >= FieldCount() || !IsLive(id)) return nullptr;
    if (fields_[static_cast<size_t>(field)].type != FieldTypeUtf8Text) return nullptr;
    return names_.At(Load<uint32_t>(Cell(id, field)));
}

const CharIndex* MemTable::GetCharIndex(int32_t field) const {
    if (field < 0 || static_cast<size_t>(field) >= charIndexes_.size()) return nullptr;
    return charIndexes_[field].get();
}

void MemTable::UpdateCharIndex(int32_t id, int32_t field, std::u16string_view text) {
    if (field < 0 || field >= FieldCount()) return;
    const FieldDef& def = fields_[field];
    // Only indexed text fields that own an index object take text; AddText adds the text under
    // record `id`.
    if (!def.indexed || !IsTextFieldType(def.type) || !charIndexes_[field]) return;
    charIndexes_[field]->AddText(text, id);
}

// Rebuilds one record's index entries from its stored values, as CopyFrom needs after copying
// cells.
void MemTable::FeedCharIndexes(int32_t id) {
    for (int32_t field = 0; field < FieldCount(); ++field) {
        if (charIndexes_[field]) UpdateCharIndex(id, field, GetText(id, field));
    }
}

// Throws std::bad_alloc if the slots cannot be reserved. Cells are copied raw first, then every
// reference is replaced by a copy of its own: UTF-8 texts are added to this table's area, text
// blocks are sized by their NUL unit, byte blocks by their count prefix. A failed copy leaves that
// field empty. Character indexes start empty and are fed from each live record.
void MemTable::CopyFrom(const MemTable& source) {
    if (&source == this) return;
    ReleaseAll();
    fields_ = source.fields_;
    ComputeLayout();
    for (size_t field = 0; field < source.narrow_.size(); ++field) {
        const auto& narrow = source.narrow_[field];
        narrow_.push_back(narrow ? std::make_unique<NarrowCells>(*narrow) : nullptr);
    }
    for (size_t field = 0; field < fields_.size(); ++field) {
        const FieldDef& def = fields_[field];
        cellSizes_.push_back(source.cellSizes_[field]);
        columns_.emplace_back();
        charIndexes_.push_back(
            def.indexed && IsTextFieldType(def.type) ? std::make_unique<CharIndex>() : nullptr);
    }
    if (!ReserveSlots(source.slotCount_)) throw std::bad_alloc();
    slotCount_ = source.slotCount_;
    freeIds_ = source.freeIds_;
    // Copies whole bitmap words; the bits beyond slotCount_ stay zero from the zeroed buffer.
    if (slotCount_ > 0) std::memcpy(live_.Data(), source.live_.Data(), BitmapBytes(slotCount_));
    for (int32_t field = 0; field < FieldCount(); ++field) {
        const size_t cellSize = static_cast<size_t>(cellSizes_[static_cast<size_t>(field)]);
        if (slotCount_ > 0 && cellSize > 0) {
            std::memcpy(columns_[static_cast<size_t>(field)].Data(),
                        source.columns_[static_cast<size_t>(field)].Data(),
                        static_cast<size_t>(slotCount_) * cellSize);
        }
        const uint8_t type = fields_[static_cast<size_t>(field)].type;
        if (!HoldsBlock(type) && type != FieldTypeUtf8Text) continue;
        // References are the source's: each gets a copy of its own.
        for (int32_t id = 0; id < slotCount_; ++id) {
            if (!IsLive(id)) continue;
            uint8_t* at = Cell(id, field);
            if (type == FieldTypeUtf8Text) {
                auto* cell = reinterpret_cast<uint32_t*>(at);
                const char* text = source.names_.At(*cell);
                *cell = text ? names_.Add(text) : 0;
                continue;
            }
            const void* value = LoadRef(at);
            if (!value) continue;
            size_t bytes = 0;
            if (type == FieldTypeText) {
                auto* text = static_cast<const char16_t*>(value);
                bytes = 2 * std::char_traits<char16_t>::length(text) + 2;
            } else {
                bytes = 4 + static_cast<size_t>(Load<int32_t>(static_cast<const uint8_t*>(value)));
            }
            void* copy = AllocateBlock(bytes);
            if (copy) std::memcpy(copy, value, bytes);
            StoreRef(at, copy);
        }
    }
    for (int32_t id = 0; id < slotCount_; ++id) {
        if (IsLive(id)) FeedCharIndexes(id);
    }
    // The copy counts as changed even when the source was not.
    MarkChanged();
}

}  // namespace tolvane
