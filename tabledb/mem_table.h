// MemTable: a typed in-memory table of records in numbered slots.
//
// A schema of named, typed fields (FieldDef) fixes the record layout of the file form: every
// field has a fixed offset in a packed record of RecordSize() bytes. In memory the table is held
// by column: each field has one cell per slot in an array of its own (CellSize bytes each, the
// cell of slot id at id x CellSize), so that a scan over one field reads only that field. Numbers
// and fixed-length texts live in their cells; UTF-16 texts and byte strings live in blocks of
// their own (from mimalloc; in the plug-ins' copy, tolvane_tabledb_plain, from malloc) that the
// cells reference; the UTF-8 texts of all fields live one after another in the table's name area
// (name_area.h), referred to by 32-bit cells. An int64 or double field the owner narrows
// (NarrowField) keeps 4-byte codes in its cells, the rare values no code holds beside them
// (narrow_cells.h). A bitmap marks the slots that hold a record; the cells of an empty slot
// are zero. A record id is the index of its slot; emptied slots are
// reused first in, first out.
//
// The table saves itself to a file and loads back (table_file.cpp); a table that loaded a file is
// bound to it and writes itself back on destruction when it changed. A load that fails binds
// nothing, so a table that could not read its file never writes over it.
//
// Not thread-safe and takes no lock: the owner serialises every call, getters included
// (LockedMemTable: readers for reads, the writer for everything that changes the table).
// Not copyable; CopyFrom makes an explicit deep copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabledb/field_def.h"
#include "tabledb/name_area.h"
#include "tabledb/narrow_cells.h"
#include "tabledb/zeroed_buffer.h"

namespace tolvane {

class CharIndex;
class KeyValueTable;
class SaveOutput;
class 序列化;

// What a load found at its path.
enum class TableLoadStatus : uint8_t {
    Loaded,      // read whole; the table is bound to the file
    Missing,     // no file at the path
    Busy,        // another process held the file for longer than the load waits
    Unreadable,  // there, but it could not be opened or mapped (rights, not a regular file)
    Damaged,     // read, but its contents are not a table (cut off, damaged, empty)
};

class MemTable {
  public:
    MemTable();
    // Writes the table back to its path when it is bound to one (loaded) and changed, then
    // releases every record, value block, index and definition.
    ~MemTable();
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    // ---- Schema ----

    // Appends a field; `length` is used by FieldTypeFixedText only (units it holds). Existing
    // records read the new field as empty. Returns the new field's index, or -1 with the message
    // in `error` (a reserved or duplicate name, a bad length, an unknown type, no memory).
    int32_t AddField(std::u16string_view name, uint8_t type, int32_t length,
                     std::u16string* error = nullptr);
    // Packs the offsets in field order (field 0 keeps its own) and rebuilds the name map;
    // returns the new record size.
    int32_t ComputeLayout();
    // The field's offset in a record of the file form; 0 for an index outside the schema.
    int32_t GetFieldOffset(int32_t field) const;
    // The field's type code; 1 for an index outside the schema.
    uint8_t GetFieldType(int32_t field) const;
    // The index of the field of this exact name, or -1.
    int32_t FindField(std::u16string_view name) const;
    int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
    const std::vector<FieldDef>& Fields() const { return fields_; }
    int32_t RecordSize() const { return recordSize_; }

    // ---- Records ----

    // The id of an empty slot for the caller to fill: the oldest freed id, else a new slot.
    // Throws std::bad_alloc when no memory is left for a new slot.
    int32_t NewRecordId();
    // Stores a value. `length` counts UTF-16 units for the text types (7, 8, 9) and bytes for the
    // others, where it must equal the field size. A length of 0 stores an empty value. Returns 1
    // stored, 0 refused (the message in `error`; an id or field out of range, a negative length
    // or missing data is refused without a message).
    int32_t SetValue(int32_t id, int32_t field, const void* data, int32_t length,
                     std::u16string* error = nullptr);
    // SetValue of a text (types 7, 8, 9).
    int32_t SetValue(int32_t id, int32_t field, std::u16string_view text,
                     std::u16string* error = nullptr);
    // Stores UTF-8 bytes into a FieldTypeUtf8Text field as they are (up to a zero byte): what
    // SetValue stores for their lossless UTF-16 reading, without converting twice. 1 stored, 0
    // refused (not such a field, an id out of range).
    int32_t SetUtf8(int32_t id, int32_t field, std::string_view utf8);
    // Stores the values of a key-value table by field name, in the table's key order. Returns 1
    // when all were stored; 0 with the message in `error` otherwise (stores made before the
    // failing key stay).
    int32_t SetRecordFromList(int32_t id, const KeyValueTable& values,
                              std::u16string* error = nullptr);
    // 1 when a live record was deleted (its id queued for reuse), 0 when there was none.
    int32_t DeleteRecord(int32_t id);
    // Deletes every record and empties the slots; with `withDefinitions` also the schema and its
    // indexes. 0 (and nothing changes) when the table has no fields.
    int32_t Clear(bool withDefinitions);

    // Makes room for `count` slots at once, instead of growing every column a step at a time as
    // records come (each step remaps the columns); room never written costs no memory. False
    // when the system refused it (the table is then as it was).
    bool ReserveRecords(int64_t count) { return ReserveSlots(count); }

    int32_t SlotCount() const { return slotCount_; }
    // Live records: slots minus freed ids.
    int32_t RecordCount() const { return slotCount_ - static_cast<int32_t>(freeIds_.size()); }
    bool IsLive(int32_t id) const {
        return id >= 0 && id < slotCount_ && ((LiveBits()[id >> 6] >> (id & 63)) & 1) != 0;
    }
    const std::deque<int32_t>& FreeIds() const { return freeIds_; }

    // ---- Getters: never fail; anything missing reads as the zero value ----

    // Address of the record's cell of the field; null for a bad id or field or an empty slot.
    // Writing through it does not mark the table changed. The cell of a UTF-8 text holds its
    // name-area reference (read the text with GetUtf8); the cells of the other text types and of
    // byte strings hold block references, as the record of the file form describes them; the cell
    // of a narrowed field holds its 4-byte code (read the value with the getters below).
    uint8_t* GetFieldPointer(int32_t id, int32_t field);
    const uint8_t* GetFieldPointer(int32_t id, int32_t field) const;
    int64_t GetInt64(int32_t id, int32_t field) const;
    int32_t GetInt32(int32_t id, int32_t field) const;
    double GetDouble(int32_t id, int32_t field) const;
    std::u16string GetText(int32_t id, int32_t field) const;
    // The stored UTF-8 text of a FieldTypeUtf8Text field, zero-terminated; null when it is empty
    // or the id, field or type does not fit. Valid until the table changes.
    const char* GetUtf8(int32_t id, int32_t field) const;

    // ---- Columns, for readers that go over many records (under the table's reader lock) ----

    // Bytes of one cell of the field (see GetFieldPointer); 0 outside the schema.
    int32_t CellSize(int32_t field) const;
    // The field's cells from slot 0 on, SlotCount() of them; null outside the schema. Valid until
    // the table changes.
    const uint8_t* ColumnCells(int32_t field) const;
    // The cells as values of T, when a cell is exactly sizeof(T) bytes and the field is not
    // narrowed (null otherwise).
    template <typename T>
    const T* Column(int32_t field) const {
        return CellSize(field) == static_cast<int32_t>(sizeof(T)) && !IsNarrow(field)
                   ? reinterpret_cast<const T*>(ColumnCells(field))
                   : nullptr;
    }
    // The values of an int64 or double field, narrowed or not; an empty view for other fields.
    NumberCells NumberColumn(int32_t field) const;

    // ---- Narrow cells: int64 and double values in 4 bytes where they allow it ----

    // Holds the int64 or double field's values as NarrowCells codes from now on, every value
    // read, sorted and saved exactly as before. True when done (or already so); false, the
    // field unchanged, for another type or without memory. A load or a Clear with definitions
    // makes every field plain again.
    bool NarrowField(int32_t field);
    bool IsNarrow(int32_t field) const {
        return field >= 0 && static_cast<size_t>(field) < narrow_.size() &&
               narrow_[static_cast<size_t>(field)] != nullptr;
    }
    // Values of a narrowed field kept whole beside their codes (0 for a plain field).
    size_t NarrowSideCount(int32_t field) const {
        return IsNarrow(field) ? narrow_[static_cast<size_t>(field)]->SideCount() : 0;
    }
    // The slot bitmap: bit (id % 64) of word id / 64 is set while slot id holds a record.
    const uint64_t* LiveBits() const {
        return live_.Data() ? reinterpret_cast<const uint64_t*>(live_.Data()) : kNoSlots;
    }
    // The UTF-8 texts: a text cell's reference r names the text at Names().At(r).
    const NameArea& Names() const { return names_; }

    // ---- Character indexes ----

    // The field's CharIndex, or null when it keeps none.
    const CharIndex* GetCharIndex(int32_t field) const;
    // Adds `text` under `id` to the field's index when the field keeps one.
    void UpdateCharIndex(int32_t id, int32_t field, std::u16string_view text);

    // ---- Sorting and scans (table_sort.cpp) ----

    // Reorders `ids` by the named field's values, ascending unless `ascending` is 0. An unknown
    // or empty name, a byte-string field or fewer than two ids leave the list unchanged; ids of
    // empty slots sort with the empty key.
    void SortIds(std::vector<int32_t>& ids, std::u16string_view field, int32_t ascending) const;
    // Fills ids (one entry per slot, live ids first, the rest 0) and hashes (one per live record)
    // from the field "名称哈希值". 0 with a message box when the table has no such field.
    int32_t CollectNameHashes(std::vector<int32_t>& ids, std::vector<int32_t>& hashes) const;

    // ---- File form (table_file.cpp) ----

    // Writes the table to `path` (or its own path): the new file replaces the old one only when
    // it was written completely. Only reads the records: callers that share the table need only
    // keep writers out meanwhile. 1 saved; 0 with the old file and the table's state unchanged,
    // and in `error` (when given) the cause of the failure as an errno value (the call that
    // failed: the new file's creation, a write, the flush to the disk, the rename).
    int32_t SaveFile();
    int32_t SaveFile(std::u16string_view path, int* error = nullptr);
    // Replaces the table's contents with the file's and binds the table to `path`. 1 loaded; 0
    // with the message in `error` and the reason in `status`, the table not bound: a file that
    // is missing, busy or cannot be opened or mapped leaves the table unchanged, a damaged one
    // leaves it empty (no fields, no records) and changed. The load holds an exclusive advisory
    // lock on the file; while another process holds it, the load waits (LoadLockWait) before it
    // gives up as Busy. Large files of a table that keeps names with their hashes are read on
    // several threads (table_file_parallel.cpp), with the same result and the same checks.
    // The int64 and double fields named in `narrowFields` are read straight into narrow cells,
    // as NarrowField would leave them (the other names are ignored).
    int32_t LoadFile(std::u16string_view path, std::u16string* error = nullptr,
                     TableLoadStatus* status = nullptr,
                     std::span<const std::u16string_view> narrowFields = {});

    // Binds the table to `path` without reading it: a table just saved there is written back
    // there when it changes, like a loaded one. An empty path unbinds the table.
    void BindFile(std::u16string_view path) {
        path_ = std::u16string(path);
        autoSave_ = path.empty() ? 0 : 1;
    }

    const std::u16string& Path() const { return path_; }
    bool IsDirty() const { return dirty_.load(std::memory_order_relaxed) != 0; }
    // How many times the table was changed (a field added, a record made, written or deleted, a
    // load or clear begun), also after a save: two equal counts read under one lock's reads mean
    // no record changed in between, even when a writer held the lock and wrote nothing.
    uint64_t Changes() const { return changes_; }
    bool AutoSave() const { return autoSave_ != 0; }

    // The file's own modification time carries a moment of the owner's choosing beside the
    // records (the file form has no room for it): the last successful LoadFile takes the file's
    // modification time (whole seconds since 1970, UTC), and once the owner set a stamp every
    // later save gives the new file that time instead of the moment of the save (where the file
    // system lets it be set). A save of a table without a stamp leaves the file its real time.
    // Not changed by Clear.
    bool HasFileStamp() const { return hasFileStamp_; }
    int64_t FileStamp() const { return fileStamp_; }
    void SetFileStamp(int64_t seconds) {
        fileStamp_ = seconds;
        hasFileStamp_ = true;
    }
    void ClearFileStamp() { hasFileStamp_ = false; }
    // The modification time of the file the last successful LoadFile read (seconds, UTC).
    int64_t LoadedFileTime() const { return loadedFileTime_; }
    // Bytes of the owner's choosing kept beside the records in the file's extended attribute
    // kFileNoteAttribute (the file form has no room for them, and a reader that knows nothing of
    // it loads the file as before): the last successful LoadFile takes them (empty when the file
    // has none), and every later save gives them to the new file where the file system keeps
    // such attributes (an empty note: none). An owner must do without them where it does not,
    // and when the file was written by a program that did not know them. Not changed by Clear.
    const std::string& FileNote() const { return fileNote_; }
    void SetFileNote(std::string note) { fileNote_ = std::move(note); }

    // Makes this table a deep copy of `source`'s schema and records (indexes rebuilt). The copy
    // is not bound to the source's file.
    void CopyFrom(const MemTable& source);

  private:
    friend class 序列化;
    friend class ParallelTableLoadRun;

    static const uint64_t kNoSlots[1];
    // What the cell of a field without cells (an unknown type) reads as.
    static uint8_t kNoCell[8];

    uint8_t* Cell(int32_t id, int32_t field) {
        return columns_[static_cast<size_t>(field)].Data() +
               static_cast<size_t>(id) * static_cast<size_t>(cellSizes_[static_cast<size_t>(field)]);
    }
    const uint8_t* Cell(int32_t id, int32_t field) const {
        return const_cast<MemTable*>(this)->Cell(id, field);
    }
    // Room in every column and the bitmap for `slots` slots; false without memory.
    bool ReserveSlots(int64_t slots);
    // ReserveSlots and room for `nameBytes` bytes of texts, for a load that fills them at once.
    bool ReserveForLoad(int64_t slots, uint64_t nameBytes);
    void MarkLive(int32_t id);
    // Every change marks the table for saving and counts for Changes.
    void MarkChanged() {
        dirty_.store(1, std::memory_order_relaxed);
        ++changes_;
    }
    // Makes the empty slot `id` a record (all cells zero). False for a table without a record size.
    bool ReviveSlot(int32_t id, std::u16string* error);
    // Stores the UTF-8 bytes (no zero byte inside) of a text cell; false when the area is full.
    bool StoreUtf8(int32_t id, int32_t field, std::string_view utf8);
    // Stores a text cell from UTF-16LE units at any address (the file form's bytes).
    bool StoreUtf8FromUnits(int32_t id, int32_t field, const uint8_t* units, size_t count);
    // Copies every live text into a fresh name area, in slot order, when enough is garbage.
    void CompactNamesIfWorthIt();
    void CompactNames();
    void ReleaseValues(int32_t id);
    // The 8 value bytes of an int64 or double cell: the cell itself, or for a narrowed field its
    // value decoded into `scratch`. Null when `at` is.
    const uint8_t* ValueBytes(int32_t field, const uint8_t* at, uint64_t& scratch) const;
    void FeedCharIndexes(int32_t id);
    void ReleaseAll();
    // Append the field and data sections to a save's output (table_file.cpp).
    bool WriteFields(SaveOutput& out) const;
    bool WriteData(SaveOutput& out) const;
    // The slots from `begin` to `end`; with `flushes`, written out whenever enough piled up.
    bool WriteSlots(SaveOutput& out, int32_t begin, int32_t end, bool flushes) const;

    std::vector<FieldDef> fields_;
    std::vector<int32_t> cellSizes_;     // per field
    std::vector<ZeroedBuffer> columns_;  // per field: slotCapacity_ cells
    // Per field up to the last narrowed one: its codes' side list, null for a plain field.
    std::vector<std::unique_ptr<NarrowCells>> narrow_;
    ZeroedBuffer live_;                  // the slot bitmap
    NameArea names_;
    int32_t slotCount_ = 0;
    int64_t slotCapacity_ = 0;
    std::vector<std::unique_ptr<CharIndex>> charIndexes_;
    std::unordered_map<std::u16string, int32_t> nameToIndex_;
    int32_t recordSize_ = 0;
    std::deque<int32_t> freeIds_;
    std::u16string path_;
    // Atomic: a save runs under a read hold (SaveFile only reads the records), beside other
    // readers that ask IsDirty.
    std::atomic<uint8_t> dirty_{0};
    bool hasFileStamp_ = false;
    int64_t fileStamp_ = 0;
    int64_t loadedFileTime_ = 0;
    std::string fileNote_;
    uint64_t changes_ = 0;
    int32_t autoSave_ = 0;
};

// Asked first by every save of a table, with the path it would write: 0 lets the save go on;
// an errno value refuses it, and the save fails with that cause, writing nothing. The program
// sets it once before any thread saves (the lock that ties a database file to this process);
// none is set by default.
using TableSaveCheck = int (*)(std::u16string_view path);
void SetTableSaveCheck(TableSaveCheck check);

// Bytes of a field's cell: FixedFieldSize for numbers, a block reference for UTF-16 texts and
// byte strings, a name-area reference for UTF-8 texts, the inline area for fixed texts, the
// stored size (at least 1) for fields of unknown types.
int32_t CellSizeOf(const FieldDef& def);

// The text order of the sort: unsigned UTF-16 units, a text that ends first orders first.
// -1, 0 or 1. Both texts are NUL-terminated.
int32_t CompareTextUnits(const char16_t* a, const char16_t* b);

}  // namespace tolvane
