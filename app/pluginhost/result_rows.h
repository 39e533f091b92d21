// Plug-in rows in the result list: the host functions through which plug-ins add, replace,
// remove and find their rows (0, 1, 2, 9, 10, 101), and the host's own operations on the rows
// that need the engine (the query filter of process rows, the row to select on Enter, the list
// item templates of rows with a layout of their own).
//
// The host functions run on the caller's thread (the query thread inside search events, the UI
// thread inside row events, or a plug-in's thread); a call that carries a serial which is no
// longer the current QuerySerial changes nothing and returns 0. Rows added while their search runs
// are collected by the engine when the search finishes; changes after that are merged into the
// visible list at once and set ListDirty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The most UTF-16 units a row keeps of each text it shows (名称, 目录, 文件大小, 修改时间), so
// that no row's length reaches the window's layout and highlighting; key and data are kept whole.
inline constexpr size_t kRowTextLimit = 65536;

// A shown text of a row (AddResultRow, AddProcessRow): the first kRowTextLimit units, one fewer
// where the cut would split a surrogate pair; empty for null.
std::u16string ShownRowText(const char16_t* text);

// Deletes the rows with an order value (process rows) that the current query text does not match
// in their 名称 or 目录; rows without order always stay. The number deleted.
int32_t FilterExtraRowsByQuery();

// The list position of the visible file row with the highest 优先级 (the first of equals); 0 when
// there is none.
int32_t FindTopPriorityRow();

// The item template of a plug-in row's layout (`template` text of the row at a store index, also
// of a removed row): loaded once per distinct text through the window and kept; null for an empty
// text, an index outside the store or a layout that does not load (tried again next time).
// UI thread only.
void* GetExtraRowTemplate(int32_t index);
void* LoadItemTemplate(std::u16string_view file);

extern "C" {
// 0: empties the whole result list (the file rows and every plug-in's rows, whoever calls) when
// serial is the current search and it has finished; 0 and nothing changes while it runs or for
// any other serial.
int32_t ClearResults(int32_t serial);
// 1: adds a row of the mark before (append 0) or after (append != 0) the mark's rows, or with
// replace != 0 replaces every live row of that mark and key. 1 done (also when replace found no
// row), 0 for a stale serial.
int32_t AddResultRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                     int32_t replace, const uint8_t* icon, int32_t iconSize,
                     int32_t parseHighlight, const char16_t* 名称, const char16_t* 目录,
                     const char16_t* 文件大小, const char16_t* 修改时间, const char16_t* data,
                     const char16_t* itemTemplate);
// 2: marks every row of that mark and key removed; 1 when there was such a row (removed before
// or not), 0 when none or for a stale serial.
int32_t RemoveResultRows(int32_t serial, const char16_t* mark, const char16_t* key);
// 9: 1 when a live row of that mark and key exists and serial is current.
int32_t HasResultRow(int32_t serial, const char16_t* mark, const char16_t* key);
// 10: keeps a process-association row (process_rows.h); 1, or 0 while no window is installed.
int32_t AddProcessRow(const char16_t* mark, const char16_t* processPattern, const char16_t* key,
                      const uint8_t* icon, int32_t iconSize, int32_t parseHighlight,
                      const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                      const char16_t* 修改时间, const char16_t* data,
                      const char16_t* itemTemplate, int32_t order);
// 101: takes the last occurrence of id out of the result list (a negative id's row is marked
// removed even when it was not listed); 1 when it was listed.
int32_t RemoveFromResults(int32_t serial, int32_t id);
}

}  // namespace tolvane
