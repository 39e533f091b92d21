/*
 * Turns host actions on result rows into plug-in events. Each public dispatcher hands its event
 * type and arguments to the shared Dispatch walk over the subscription list. The row functions
 * first resolve an id: a negative id goes through the extra-row store, any other through the file
 * table. They then build the row's mark, key, data and JSON row information. Next they do the
 * host's own part, such as the shell open, the priority boost, the recycle bin or the row removal,
 * and only then raise the event. OpenResultAt is the entry point from a list position and stamps
 * the current query serial.
 */
#include "app/pluginhost/row_events.h"

#include <memory>

#include "app/core/query_globals.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "app/index/search_engine.h"
#include "app/index/query/sort_and_rows.h"
#include "app/pluginhost/host_window.h"
#include "app/pluginhost/plugin_host.h"
#include "app/results/result_list.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/subscriptions.h"
#include "platform/message_box.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

// Calls every enabled subscriber of `type` with (userData, args...). The count is read again at
// every step, so a subscription added by a callback is reached in the same walk. `stop` is asked
// before each entry; `mark`, when given, must equal the subscriber's.
template <class Callback, class Stop, class... Args>
void Dispatch(int32_t type, const std::u16string* mark, Stop stop, Args... args) {
    // Walks by index rather than by iterator. SubscriptionAt is asked afresh at each step, so
    // entries appended by a callback or by another thread are still reached. A null entry is the
    // only end of the walk.
    for (size_t i = 0;; ++i) {
        // Checked before the first entry as well, so a search whose serial is already stale
        // reaches no one. Checking between calls ends the walk right after the callback that
        // started a newer query.
        if (stop()) return;
        const EventSubscription* entry = SubscriptionAt(i);
        if (entry == nullptr) return;
        if (entry->enabled == 0 || entry->type != type || entry->callback == nullptr) continue;
        if (mark != nullptr && entry->mark != *mark) continue;
        // Every stored callback has one generic type and is cast to the event's signature here.
        // The Callback template argument must therefore match what subscribers of this type
        // registered.
        reinterpret_cast<Callback>(entry->callback)(entry->userData, args...);
    }
}

constexpr auto kNeverStop = [] { return false; };

// Builds the JSON row information every event carries. The tests expect the keys in the order
// 修改时间, 名称, 图标, 文件大小, 目录, 解析高亮文本, not the order they are set here, so that order comes from
// KeyValueTable.
std::u16string RowInfo(const std::u16string& name, const std::u16string& directory,
                       const ByteBuffer& icon, const std::u16string& time,
                       const std::u16string& size, bool parseHighlight) {
    KeyValueTable info;
    info.SetText(u"名称", name);
    info.SetText(u"目录", directory);
    info.SetBytes(u"图标", icon);
    info.SetText(u"修改时间", time);
    info.SetText(u"文件大小", size);
    info.SetBool(u"解析高亮文本", parseHighlight);
    return info.ToJson();
}

// Folder records get kDirectoryRowKey and every other record type gets kFileRowKey; the result
// serves as both key and data of a file row.
const char16_t* FileRowKind(int32_t id) {
    return GetRecordType(id) == kFolderType ? kDirectoryRowKey : kFileRowKey;
}

}  // namespace

void DispatchSearchEvent(int32_t serial, const std::u16string& queryText) {
    // The stop test compares against the live QuerySerial. For example, serial 5 dispatched after
    // the query has moved to 6 calls nobody, and a callback that submits new text stops the walk
    // before the next subscriber.
    Dispatch<HostEventSearchCallback>(
        HostEventSearch, nullptr, [serial] { return serial != QuerySerial.load(); }, serial,
        queryText.c_str());
}

void DispatchRowSelected(int32_t serial, int32_t id, const std::u16string& mark,
                         const std::u16string& key, const std::u16string& data,
                         const std::u16string& rowInfo) {
    Dispatch<HostEventRowSelectedCallback>(HostEventRowSelected, nullptr, kNeverStop, serial, id,
                                           mark.c_str(), key.c_str(), data.c_str(),
                                           rowInfo.c_str());
}

void DispatchRowOpened(int32_t serial, int32_t id, const std::u16string& mark,
                       const std::u16string& key, const std::u16string& data,
                       const std::u16string& rowInfo, void* itemTemplate) {
    Dispatch<HostEventRowOpenedCallback>(HostEventRowOpened, nullptr, kNeverStop, serial, id,
                                         mark.c_str(), key.c_str(), data.c_str(), rowInfo.c_str(),
                                         itemTemplate);
}

void DispatchRowDeleted(int32_t serial, int32_t id, const std::u16string& mark,
                        const std::u16string& key, const std::u16string& data,
                        const std::u16string& rowInfo, void* itemTemplate) {
    Dispatch<HostEventRowDeletedCallback>(HostEventRowDeleted, nullptr, kNeverStop, serial, id,
                                          mark.c_str(), key.c_str(), data.c_str(),
                                          rowInfo.c_str(), itemTemplate);
}

void DispatchContextMenu(int32_t serial, void* menu) {
    Dispatch<HostEventContextMenuCallback>(HostEventContextMenu, nullptr, kNeverStop, serial,
                                           menu);
}

std::u16string ExtraRowInfo(const ExtraRow& row) {
    return RowInfo(row.名称, row.目录, row.icon, row.修改时间, row.文件大小,
                   row.parseHighlight != 0);
}

std::u16string FileRowInfo(int32_t id) {
    SearchEngine* engine = HostEngine();
    // Without an engine the icon is empty, which shows in the JSON as an empty Base64 string.
    const ByteBuffer icon = engine != nullptr ? engine->GetRowIcon(id, -1) : ByteBuffer();
    return RowInfo(GetRowName(id), GetRowDirectory(id), icon, GetRowTimeText(id),
                   GetRowSizeText(id), true);
}

void NotifyRowSelected(int32_t id, int32_t serial) {
    // A negative id names a plug-in row; when GetExtraRow returns 0 no row exists and nothing is
    // raised.
    if (id < 0) {
        ExtraRow row;
        if (GetExtraRow(ExtraRowIndex(id), row) == 0) return;
        DispatchRowSelected(serial, id, row.mark, row.key, row.data, ExtraRowInfo(row));
        return;
    }
    const std::u16string kind = FileRowKind(id);
    // Every file row carries the same fixed mark.
    DispatchRowSelected(serial, id, kFileRowMark, kind, kind, FileRowInfo(id));
}

void OpenResultRow(int32_t id, int32_t serial) {
    if (id < 0) {
        ExtraRow row;
        if (GetExtraRow(ExtraRowIndex(id), row) == 0) return;
        DispatchRowOpened(serial, id, row.mark, row.key, row.data, ExtraRowInfo(row),
                          LoadItemTemplate(row.template_));
        return;
    }
    std::u16string path = GetRecordPath(id);
    // The boost comes before the open is tried, so it stays whether or not the open succeeds.
    BoostRecordPriority(id);
    const std::u16string kind = FileRowKind(id);
    // A folder is opened by a path ending in '/', so /gone becomes /gone/. A path that already
    // ends in '/' is left as is.
    if (kind == kDirectoryRowKey && !path.ends_with(u'/')) path += u'/';
    // With no host window nothing is opened and no message is shown, but the event below is still
    // raised.
    if (const std::shared_ptr<HostWindow> window = CurrentHostWindow()) {
        std::u16string error;
        if (!window->OpenWithShell(path, error)) ShowMessageBox(u"打开失败:", error);
    }
    // File rows have no item template, so plug-ins receive null.
    DispatchRowOpened(serial, id, kFileRowMark, kind, kind, FileRowInfo(id), nullptr);
}

void OpenResultAt(int32_t position) {
    const int32_t id = GetVisibleIdAt(position);
    if (id == kNoResultId) return;
    // The event carries the query serial current at the moment of opening.
    OpenResultRow(id, QuerySerial.load());
}

void FillExtraRowItem(int32_t serial, int32_t id, void* itemTemplate) {
    if (id >= 0) return;
    ExtraRow row;
    if (GetExtraRow(ExtraRowIndex(id), row) == 0) return;
    const std::u16string info = ExtraRowInfo(row);
    // Passing the row's mark as the filter skips every subscriber whose mark differs from the mark
    // the row was inserted under.
    Dispatch<HostEventItemCreatedCallback>(HostEventItemCreated, &row.mark, kNeverStop, serial, id,
                                           itemTemplate, row.key.c_str(), row.data.c_str(),
                                           info.c_str());
}

void DeleteRowItself(int32_t id, int32_t serial) {
    if (id >= 0) {
        const std::u16string path = GetRecordPath(id);
        const std::shared_ptr<HostWindow> window = CurrentHostWindow();
        // An empty path means the id names no record, and then nothing is trashed. File deletions
        // never raise an event.
        if (window && !path.empty()) window->DeleteToRecycleBin(path);
        return;
    }
    ExtraRow row;
    // The row is read before removal so the deleted event still carries its values. If
    // RemoveExtraRow returns 0, no event is raised.
    if (GetExtraRow(ExtraRowIndex(id), row) == 0) return;
    if (RemoveExtraRow(ExtraRowIndex(id)) == 0) return;
    DispatchRowDeleted(serial, id, row.mark, row.key, row.data, ExtraRowInfo(row),
                       LoadItemTemplate(row.template_));
}

}  // namespace tolvane
