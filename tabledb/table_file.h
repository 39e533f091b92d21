// The two sections of the table file form, read from a file's bytes: the class 序列化 holds the
// reader of the field section (加载字段) and of the data section (加载数据). MemTable::LoadFile
// maps the file and runs both; MemTable::SaveFile writes the same form (table_file.cpp).
//
// Every read is checked against the data size: damaged bytes fail with a location text
// ("<module>, line, class, method") in the error text, never with a read outside the data.
// Stateless; the table passed in is the caller's to serialise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tabledb/field_def.h"

namespace tolvane {

class MemTable;

class 序列化 {
  public:
    // Appends the definitions of the field section to `fields` and sets `end` to the position
    // where the data section starts. 1 read; 0 with a location text in `error`.
    static int32_t 加载字段(const uint8_t* data, int64_t size, std::vector<FieldDef>& fields,
                            int64_t& end, std::u16string* error);
    // Fills the slots of `table` (whose fields are laid out) from the data section at `start`.
    // 1 read; 0 with a location text in `error`, the table then holding what was read so far.
    // `done`, when given, is told now and then the position below which the data will not be
    // read again.
    static int32_t 加载数据(MemTable& table, const uint8_t* data, int64_t size, int64_t start,
                            std::u16string* error,
                            const std::function<void(int64_t)>& done = nullptr);

  private:
    // Reads one record's values at `pos` into record `id`, which is live when `store` is set;
    // with `store` clear it only walks them. A cut-off value fails with its location.
    static bool ReadRecordValues(MemTable& table, const std::vector<FieldDef>& fields, int32_t id,
                                 const uint8_t* data, int64_t size, int64_t& pos, bool store,
                                 const std::function<bool()>& slotsCutOff, std::u16string* error);
    // The stores of the reader: a UTF-8 text from the file's UTF-16LE units, a number's bytes
    // (into its code in a narrowed field; false when no memory is left for a side entry).
    static void StoreUtf8Units(MemTable& table, int32_t id, int32_t field, const uint8_t* units,
                               size_t count);
    static bool StoreNumber(MemTable& table, int32_t id, int32_t field, const uint8_t* bytes);
};

// The slot count (records and free slots) of the table file at `path`, read from its head
// without loading it (waiting for another process's hold as a load does); -1 when no table file
// can be read there.
int64_t TableFileSlotCount(std::u16string_view path);

// The location text of a load failure at `line` in `method`.
std::u16string TableFileLocation(int32_t line, const char16_t* method);

// How long MemTable::LoadFile waits for another process's hold on the file before it gives up
// (kDefaultLoadLockWaitMs unless set; tests shorten it). Thread-safe.
int64_t LoadLockWait();
void SetLoadLockWait(int64_t milliseconds);

}  // namespace tolvane
