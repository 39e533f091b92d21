// Events to the plug-ins, and the host's share of acting on a result row. The dispatchers walk the
// subscriptions in the order they were made and call every enabled subscriber of the event's
// type; the search event stops as soon as its serial is no longer current, and the item-created
// event goes only to subscribers whose mark is the row's mark. No host lock is held while a
// callback runs, so callbacks may call any host function. Texts passed to callbacks are never
// null (an empty text is an empty string) and are valid during the call only.
//
// Every row event carries the row's mark, key and data and its row information: a compact JSON
// object with the keys 修改时间, 名称, 图标 (Base64), 文件大小, 目录, 解析高亮文本. File rows carry
// the mark "<文件Senvik>" and as key and data "<目录>" for a folder, else "<文件>".
//
// Threads: DispatchSearchEvent runs on the engine's query thread, everything else on the UI
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/results/extra_rows.h"

namespace tolvane {

void DispatchSearchEvent(int32_t serial, const std::u16string& queryText);
void DispatchRowSelected(int32_t serial, int32_t id, const std::u16string& mark,
                         const std::u16string& key, const std::u16string& data,
                         const std::u16string& rowInfo);
void DispatchRowOpened(int32_t serial, int32_t id, const std::u16string& mark,
                       const std::u16string& key, const std::u16string& data,
                       const std::u16string& rowInfo, void* itemTemplate);
void DispatchRowDeleted(int32_t serial, int32_t id, const std::u16string& mark,
                        const std::u16string& key, const std::u16string& data,
                        const std::u16string& rowInfo, void* itemTemplate);
void DispatchContextMenu(int32_t serial, void* menu);

// The row information of a plug-in row, and of a file record.
std::u16string ExtraRowInfo(const ExtraRow& row);
std::u16string FileRowInfo(int32_t id);

// The selected list row changed to this id: its row-selected event.
void NotifyRowSelected(int32_t id, int32_t serial);

// Opens a row: a plug-in row is only told to its plug-ins (with its item template); a file row
// gets its priority raised by 5 and is opened by the desktop (a failure shows "打开失败:" with
// the reason), and its open event is raised either way. An id that names no row does nothing.
void OpenResultRow(int32_t id, int32_t serial);

// Opens the row at a list position (Enter, double click); nothing for a position outside the list.
void OpenResultAt(int32_t position);

// The list item of a plug-in row with a layout of its own was made from `itemTemplate`: the
// item-created event to the row's own plug-in, which fills it. Nothing for a file row or a row
// that no longer exists.
void FillExtraRowItem(int32_t serial, int32_t id, void* itemTemplate);

// What deleting a row does beyond the list, once DeleteResultRow took the id out of it: a file
// goes to the trash (no event); a plug-in row is marked removed and its deleted event is raised.
void DeleteRowItself(int32_t id, int32_t serial);

}  // namespace tolvane
