/*
 * Computes the field values of one file or folder record from its name, full path and metadata,
 * then either stores them straight into a table slot or fills a key-value form. ComputeFileTraits
 * derives the parts that follow from the name and path, MakeFileRecord joins them with the parent,
 * size, time and path mask, and ComputeFileRecord adds the name. StoreFileRecord and
 * BuildFileRecord write the same values by two routes, so a field added or retyped in one must be
 * matched in the other.
 */
#include "app/index/table/file_record.h"

#include <ctime>

#include "app/core/file_info.h"
#include "app/index/table/file_filters.h"
#include "app/index/table/file_table.h"
#include "util/letter_mask.h"
#include "app/index/table/record_priority.h"
#include "platform/clock.h"
#include "util/text_helpers.h"

namespace tolvane {

FileRecordTraits ComputeFileTraits(std::u16string_view name, bool isDirectory,
                                   std::u16string_view fullPath) {
    FileRecordTraits t;
    t.priority = ComputeRecordPriority(fullPath, name, isDirectory);
    t.nameHash = static_cast<int32_t>(TextCrc32(name));
    t.type = isDirectory ? kFolderType : GetFileTypeByName(name);
    t.nameMask = ComputeLetterMask(name);
    return t;
}

double RecordWriteTime(int64_t seconds, int32_t nanoseconds, bool lookedUp) {
    // An entry that could not be looked up gets 0, which the file table reads as an unknown time,
    // and for a folder as unconfirmed.
    return lookedUp ? TimeToNearestAutomationDate(static_cast<time_t>(seconds), nanoseconds) : 0.0;
}

FileRecordValues MakeFileRecord(const FileRecordTraits& t, bool withPriority, int32_t parentId,
                                int64_t size, double time, int32_t pathMask) {
    FileRecordValues v;
    v.hasPriority = withPriority;
    // Without withPriority the priority stays 0 and is never written: StoreFileRecord skips the
    // field and BuildFileRecord leaves out the key.
    if (withPriority) v.priority = t.priority;
    v.nameHash = t.nameHash;
    v.parentId = parentId;
    v.type = t.type;
    v.size = size;
    v.time = time;
    v.nameMask = t.nameMask;
    v.pathMask = pathMask;
    return v;
}

FileRecordValues ComputeFileRecord(int32_t computePriority, std::u16string_view name,
                                   int32_t parentId, int32_t isDirectory, int64_t size, double time,
                                   std::u16string_view fullPath) {
    // The path mask is taken from the whole full path here. That gives the same bits as joining
    // the parent's mask with the name's, since "/" adds none.
    FileRecordValues v =
        MakeFileRecord(ComputeFileTraits(name, isDirectory != 0, fullPath), computePriority != 0,
                       parentId, size, time, ComputeLetterMask(fullPath));
    // Only a view is kept, so `name` must outlive the returned values.
    v.name = name;
    return v;
}

int32_t StoreFileRecord(MemTable& table, int32_t id, const FileRecordValues& v) {
    const FileFieldIndexes& f = FileFieldIndex;
    // Narrowed to the schema's cell widths: 文件类型 is int8 and 优先级 is int16. kFolderType, 127, still
    // fits.
    const int8_t type = static_cast<int8_t>(v.type);
    const int16_t priority = static_cast<int16_t>(v.priority);
    // The && chain stops at the first SetValue that fails, so later fields are not attempted and
    // the result is 0.
    const bool stored =
        (!v.hasPriority || table.SetValue(id, f.优先级, &priority, sizeof priority)) &&
        (v.nameUtf8.empty() ? table.SetValue(id, f.名称, v.name)
                            : table.SetUtf8(id, f.名称, v.nameUtf8)) &&
        table.SetValue(id, f.名称哈希值, &v.nameHash, sizeof v.nameHash) &&
        table.SetValue(id, f.父索引, &v.parentId, sizeof v.parentId) &&
        table.SetValue(id, f.文件类型, &type, sizeof type) &&
        table.SetValue(id, f.文件大小, &v.size, sizeof v.size) &&
        table.SetValue(id, f.修改时间, &v.time, sizeof v.time) &&
        table.SetValue(id, f.名称特征, &v.nameMask, sizeof v.nameMask) &&
        table.SetValue(id, f.路径特征, &v.pathMask, sizeof v.pathMask);
    return stored ? 1 : 0;
}

void BuildFileRecord(int32_t computePriority, KeyValueTable& record, std::u16string_view name,
                     int32_t parentId, int32_t isDirectory, int64_t size, double time,
                     std::u16string_view fullPath) {
    const FileRecordValues v =
        ComputeFileRecord(computePriority, name, parentId, isDirectory, size, time, fullPath);
    // The key is absent rather than 0, matching StoreFileRecord's skip.
    if (v.hasPriority) record.SetInt(u"优先级", v.priority);
    record.SetText(u"名称", v.name);
    record.SetInt(u"名称哈希值", v.nameHash);
    record.SetInt(u"父索引", v.parentId);
    record.SetInt(u"文件类型", v.type);
    record.SetInt64(u"文件大小", v.size);
    record.SetDouble(u"修改时间", v.time);
    record.SetInt(u"名称特征", v.nameMask);
    record.SetInt(u"路径特征", v.pathMask);
}

}  // namespace tolvane
