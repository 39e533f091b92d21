/*
 * Answers plug-in queries about result rows: the kind of row an id names, its texts and icon
 * through TwoCallCopy, and the visible and selected id lists. Kind checks read the file table
 * under a read hold, and list reads hold the list's own mutex only while copying.
 */
#include "app/pluginhost/row_services.h"

#include <algorithm>
#include <cstring>

#include "app/index/table/file_table.h"
#include "app/index/search_engine.h"
#include "app/index/query/sort_and_rows.h"
#include "app/results/extra_rows.h"
#include "app/pluginhost/plugin_host.h"
#include "app/results/result_list.h"
#include "app/results/selected_rows.h"
#include "app/pluginhost/two_call_copy.h"

namespace tolvane {

// Negative ids are never records. A dead slot gives -1, a live record without a type field gives
// 0, and the type byte is read as signed.
int32_t RecordKindOf(int32_t id) {
    if (id < 0) return -1;
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    if (!table.IsLive(id)) return -1;
    const uint8_t* type = table.GetFieldPointer(id, FileFieldIndex.文件类型);
    return type != nullptr ? static_cast<int8_t>(*type) : 0;
}

namespace {

ByteBuffer RowIcon(int32_t id) {
    // With an engine, every id gets its icon from it, plug-in rows included. Without one, a file
    // row gets none and a plug-in row gets its stored icon, or a default row's icon when
    // GetExtraRow finds nothing.
    if (SearchEngine* engine = HostEngine()) return engine->GetRowIcon(id, -1);
    if (id >= 0) return {};
    ExtraRow row;
    GetExtraRow(ExtraRowIndex(id), row);
    return row.icon;
}

}  // namespace

extern "C" {

int32_t IsFileRow(int32_t id) {
    const int32_t kind = RecordKindOf(id);
    // Excludes the -1 that RecordKindOf returns for ids naming no record, as well as folders.
    return kind >= 0 && kind != kFolderType ? 1 : 0;
}

int32_t IsDirectoryRow(int32_t id) {
    return RecordKindOf(id) == kFolderType ? 1 : 0;
}

int32_t IsExtraRow(int32_t id) {
    return id < 0 ? 1 : 0;
}

// Plug-ins join the folder and the name into the path they open, so both keep every byte.
int32_t CopyRowName(int32_t id, char16_t* buffer, int32_t length) {
    return TwoCallCopy(GetRowNameKept(id), buffer, length);
}

int32_t CopyRowDirectory(int32_t id, char16_t* buffer, int32_t length) {
    return TwoCallCopy(GetRowDirectoryKept(id), buffer, length);
}

int32_t CopyRowTimeText(int32_t id, char16_t* buffer, int32_t length) {
    return TwoCallCopy(GetRowTimeText(id), buffer, length);
}

int32_t CopyRowSizeText(int32_t id, char16_t* buffer, int32_t length) {
    return TwoCallCopy(GetRowSizeText(id), buffer, length);
}

int32_t CopyRowIcon(int32_t id, uint8_t* buffer, int32_t length) {
    return TwoCallCopy(RowIcon(id), buffer, length);
}

int32_t GetResultCount() {
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    return static_cast<int32_t>(VisibleResultIds.size());
}

int32_t CopyResultIds(int32_t* buffer, int32_t count) {
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    // The count must match exactly, so a list that changed since GetResultCount gives 0 and the
    // caller has to ask again. An empty list with count 0 succeeds without a buffer.
    if (count < 0 || static_cast<size_t>(count) != VisibleResultIds.size()) return 0;
    if (count > 0 && buffer == nullptr) return 0;
    std::copy(VisibleResultIds.begin(), VisibleResultIds.end(), buffer);
    return 1;
}

int32_t CopySelectedIds(int32_t* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    std::lock_guard<std::mutex> hold(SelectedRowIdsLock);
    // Copies at most capacity ids and drops the rest without error; the return value says how many
    // were written.
    const size_t n = std::min(static_cast<size_t>(capacity), SelectedRowIds.size());
    std::copy_n(SelectedRowIds.begin(), n, buffer);
    return static_cast<int32_t>(n);
}

int32_t GetSelectedCount() {
    std::lock_guard<std::mutex> hold(SelectedRowIdsLock);
    return static_cast<int32_t>(SelectedRowIds.size());
}

}  // extern "C"

}  // namespace tolvane
