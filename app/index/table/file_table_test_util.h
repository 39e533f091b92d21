// Test fixture helpers: an empty file table with the record schema, and records stored field by
// field.
#pragma once

#include <string>

#include "app/index/table/file_table.h"
#include "platform/text_codec.h"
#include "util/text_helpers.h"

namespace tolvane::testing_util {

inline void ResetFileTable() {
    // The empty path with 1, the forced rebuild, loads nothing and leaves an empty table with the
    // file schema.
    LoadOrCreateFileTable(u"", 1);
}

// Writes one record under the write hold and returns its new id. Each value goes in by address and
// size, so the parameter widths (int32 parent, int8 type, int16 priority) set how many bytes each
// cell gets.
inline int32_t AddFileRecord(std::u16string_view name, int32_t parent, int8_t type = 0,
                             int16_t priority = 0) {
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    const int32_t id = table.NewRecordId();
    table.SetValue(id, FileFieldIndex.名称, name);
    // The CRC is cast to int32 to fill the int32 hash column byte for byte.
    const auto hash = static_cast<int32_t>(TextCrc32(name));
    table.SetValue(id, FileFieldIndex.名称哈希值, &hash, sizeof hash);
    table.SetValue(id, FileFieldIndex.父索引, &parent, sizeof parent);
    table.SetValue(id, FileFieldIndex.文件类型, &type, sizeof type);
    table.SetValue(id, FileFieldIndex.优先级, &priority, sizeof priority);
    return id;
}

// Rewires a parent in place, so tests can break a chain without deleting records.
inline void SetParent(int32_t id, int32_t parent) {
    TableWriteHold hold(FileTable.Lock());
    FileTable.Table().SetValue(id, FileFieldIndex.父索引, &parent, sizeof parent);
}

inline void DeleteFileRecord(int32_t id) {
    TableWriteHold hold(FileTable.Lock());
    FileTable.Table().DeleteRecord(id);
}

}  // namespace tolvane::testing_util
