// The key-value form of one file record, ready for MemTable::SetRecordFromList under the file
// table's writer lock. Building it reads only data that is fixed once built (the filters, the
// priority folders, the pinyin table), so it may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

// Fills `record` with the fields of a file or folder: 名称, 名称哈希值, 父索引, 文件类型 (127
// for a folder, else the filter type of the extension), 文件大小, 修改时间, 名称特征 and 路径特征,
// and, when computePriority is not 0, the starting 优先级 (without it the record gets no
// 优先级 key). `fullPath` is the record's full path ("/home/u/a.txt").
void BuildFileRecord(int32_t computePriority, KeyValueTable& record, std::u16string_view name,
                     int32_t parentId, int32_t isDirectory, int64_t size, double time,
                     std::u16string_view fullPath);

}  // namespace tolvane
