// The fields of one file record: their values, their key-value form (ready for
// MemTable::SetRecordFromList), and the store of the values straight into the file table, both
// under the table's writer lock. Computing them reads only data that is fixed once built (the
// filters, the priority folders, the pinyin table), so it may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "tabledb/mem_table.h"
#include "util/key_value_document.h"

namespace tolvane {

// The values of one file record's fields, as BuildFileRecord computes them.
struct FileRecordValues {
    bool hasPriority = false;
    int32_t priority = 0;  // 优先级, when hasPriority
    std::u16string_view name;  // the caller's text, which must outlive the values
    int32_t nameHash = 0;
    int32_t parentId = -1;
    int32_t type = 0;
    int64_t size = 0;
    double time = 0;
    int32_t nameMask = 0;
    int32_t pathMask = 0;
};

// The values BuildFileRecord puts in its form, for a caller that stores them itself.
FileRecordValues ComputeFileRecord(int32_t computePriority, std::u16string_view name,
                                   int32_t parentId, int32_t isDirectory, int64_t size, double time,
                                   std::u16string_view fullPath);

// Stores `values` into record `id` of a table with the file table's schema (FileFieldIndex),
// exactly as MemTable::SetRecordFromList stores BuildFileRecord's form, without the form's
// lookups by key. Returns 1 when every field was stored, 0 otherwise.
int32_t StoreFileRecord(MemTable& table, int32_t id, const FileRecordValues& values);

// Fills `record` with the fields of a file or folder: 名称, 名称哈希值, 父索引, 文件类型 (127
// for a folder, else the filter type of the extension), 文件大小, 修改时间, 名称特征 and 路径特征,
// and, when computePriority is not 0, the starting 优先级 (without it the record gets no
// 优先级 key). `fullPath` is the record's full path ("/home/u/a.txt").
void BuildFileRecord(int32_t computePriority, KeyValueTable& record, std::u16string_view name,
                     int32_t parentId, int32_t isDirectory, int64_t size, double time,
                     std::u16string_view fullPath);

}  // namespace tolvane
