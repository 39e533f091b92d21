/*
 * Builds the column texts of a result row. A negative id is a plug-in row read whole from the
 * extra-row store. Any other id is a file record read from the file table under its reader lock.
 * The lock is released before GetRecordPath builds the folder or a size or time is formatted. The
 * display forms of name and folder are the kept texts passed through ShowableText.
 */
#include "app/index/query/sort_and_rows.h"

#include <vector>

#include "app/core/path_helpers.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "app/results/extra_rows.h"
#include "platform/text_codec.h"
#include "util/text_template.h"

namespace tolvane {

namespace {

// FormatDateTime reads exactly 0 as "now"; an unknown time must not look like a fresh change, so
// it is shown as the day number 0 itself (rounding makes this 1899-12-30 00:00:00).
constexpr double kDayZero = 1e-9;

// Copies the plug-in row for a negative id out of the store, locating it through ExtraRowIndex.
ExtraRow ReadExtraRow(int32_t id) {
    ExtraRow row;
    GetExtraRow(ExtraRowIndex(id), row);
    return row;
}

}  // namespace

std::u16string GetRowName(int32_t id) {
    return ShowableText(GetRowNameKept(id));
}

std::u16string GetRowDirectory(int32_t id) {
    return ShowableText(GetRowDirectoryKept(id));
}

// Both branches keep every byte; only GetRowName turns the text into its display form.
std::u16string GetRowNameKept(int32_t id) {
    if (id < 0) return ReadExtraRow(id).名称;
    return GetRecordText(id);
}

std::u16string GetRowDirectoryKept(int32_t id) {
    if (id < 0) return ReadExtraRow(id).目录;
    // The parent index is read inside this block so the table's reader lock is released before
    // GetRecordPath runs.
    int32_t parent = -1;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        // A dead slot, or a table without the parent field, gives an empty folder text.
        if (!table.IsLive(id) || FileFieldIndex.父索引 < 0) return {};
        parent = table.GetInt32(id, FileFieldIndex.父索引);
    }
    // -1 marks a record without a parent (an index root), which has no containing folder.
    if (parent == -1) return {};
    // GetRecordPath builds folders of any depth and reports a broken chain once unlocked.
    std::u16string folder = GetRecordPath(parent);
    if (folder.empty()) return {};
    // The separator is added only when missing, so a name directly in "/" gets "/" and not "//".
    if (folder.back() != u'/') folder.push_back(u'/');
    return folder;
}

std::u16string GetRowSizeText(int32_t id) {
    if (id < 0) return ReadExtraRow(id).文件大小;
    int64_t size = 0;
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        // Folders show no size; the type field is narrowed to int8_t before it is compared with
        // kFolderType.
        if (table.IsLive(id) && FileFieldIndex.文件类型 >= 0 &&
            static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型)) == kFolderType)
            return {};
        if (FileFieldIndex.文件大小 >= 0) size = table.GetInt64(id, FileFieldIndex.文件大小);
    }
    return FormatSizeText(size);
}

std::u16string GetRowTimeText(int32_t id) {
    if (id < 0) return ReadExtraRow(id).修改时间;
    double time = 0;
    {
        TableReadHold hold(FileTable.Lock());
        if (FileFieldIndex.修改时间 >= 0)
            time = FileTable.Table().GetDouble(id, FileFieldIndex.修改时间);
    }
    // A stored 0 means the time is unknown, so kDayZero is passed instead.
    return FormatDateTime(time == 0 ? kDayZero : time, kRowTimeTemplate);
}

}  // namespace tolvane
