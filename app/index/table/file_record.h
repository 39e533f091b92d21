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

// The fields of a file record that follow from its name and its full path alone.
struct FileRecordTraits {
    int32_t priority = 0;  // the starting 优先级
    int32_t nameHash = 0;
    int32_t type = 0;
    int32_t nameMask = 0;
};

// The traits of a file or folder named `name` (UTF-16) at `fullPath`. Reads only data fixed once
// built (the filters, the priority folders, the pinyin table): callable on any thread.
FileRecordTraits ComputeFileTraits(std::u16string_view name, bool isDirectory,
                                   std::u16string_view fullPath);
// The letter mask of a text is the union of its characters' bits, and "/" adds none: a record's
// 路径特征 is its parent's joined with its own 名称特征 (a root's is its name's).
inline int32_t JoinPathMask(int32_t parentPathMask, int32_t nameMask) {
    return parentPathMask | nameMask;
}

// The values of one file record's fields, as BuildFileRecord computes them.
struct FileRecordValues {
    bool hasPriority = false;
    int32_t priority = 0;  // 优先级, when hasPriority
    std::u16string_view name;  // the caller's text, which must outlive the values
    // When not empty, the name as stored, in UTF-8 (the same text as `name`, which is then
    // unused): it goes into the table without a conversion.
    std::string_view nameUtf8;
    int32_t nameHash = 0;
    int32_t parentId = -1;
    int32_t type = 0;
    int64_t size = 0;
    double time = 0;
    int32_t nameMask = 0;
    int32_t pathMask = 0;
};

// A record's 修改时间 (an automation date) from the last write a lookup gave: 0 when the entry
// could not be looked up; a time outside the years the form holds keeps the nearest it holds.
double RecordWriteTime(int64_t seconds, int32_t nanoseconds, bool lookedUp);

// The values of a record of the given traits (its priority only when withPriority), the
// name left for the caller to set.
FileRecordValues MakeFileRecord(const FileRecordTraits& traits, bool withPriority,
                                int32_t parentId, int64_t size, double time, int32_t pathMask);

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
