/*
 * Fills a key-value form with one file record's fields, computing the name hash, the type and the
 * letter masks from the name and the full path.
 */
#include "app/index/file_record.h"

#include "app/index/file_filters.h"
#include "app/index/file_table.h"
#include "util/letter_mask.h"
#include "app/index/record_priority.h"
#include "util/text_helpers.h"

namespace tolvane {

void BuildFileRecord(int32_t computePriority, KeyValueTable& record, std::u16string_view name,
                     int32_t parentId, int32_t isDirectory, int64_t size, double time,
                     std::u16string_view fullPath) {
    // Without a priority request the key is never set, so the form lacks 优先级.
    if (computePriority != 0)
        record.SetInt(u"优先级", ComputeRecordPriority(fullPath, name, isDirectory != 0));
    record.SetText(u"名称", name);
    record.SetInt(u"名称哈希值", static_cast<int32_t>(TextCrc32(name)));
    record.SetInt(u"父索引", parentId);
    // A folder gets kFolderType whatever its name is; a file gets the filter type of its
    // extension.
    record.SetInt(u"文件类型", isDirectory != 0 ? kFolderType : GetFileTypeByName(name));
    record.SetInt64(u"文件大小", size);
    record.SetDouble(u"修改时间", time);
    record.SetInt(u"名称特征", ComputeLetterMask(name));
    // This mask covers the whole path, not only the name.
    record.SetInt(u"路径特征", ComputeLetterMask(fullPath));
}

}  // namespace tolvane
