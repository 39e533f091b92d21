// The column texts of result rows, as the result list, its menus and the plug-in host read them.
// A row id of zero or more is a file record; a negative id is a plug-in row, whose texts are
// read from the extra-row store. Each accessor takes the file table's reader lock or the store's
// lock for its own work and may be called from any thread. Column order and row icons are
// SearchEngine::SetSortOrder and SearchEngine::GetRowIcon.
//
// The name and folder texts are for display: a byte of a file name that is not UTF-8 shows as
// U+FFFD. A file action needs the record's own path (GetRecordPath, record_path.h), which keeps
// every byte and reaches the system unchanged through Utf16ToUtf8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Captions of the sort buttons that are not field names.
inline constexpr std::u16string_view kDirectoryColumn = u"目录";  // orders by 父索引
// The template of the time column.
inline constexpr std::u16string_view kRowTimeTemplate = u"{年}-{月}-{日} {时}:{分}:{秒}";

// The record's 名称, for display.
std::u16string GetRowName(int32_t id);
// The containing folder's path ending in "/" ("/usr/bin/" for /usr/bin/ls, "/" for a name
// directly in "/"); empty for an index root and for a record whose chain is broken.
std::u16string GetRowDirectory(int32_t id);
// The same two texts with every byte of the name kept (text_codec.h), for callers that join them
// into a path the system must find (plug-ins reading a row's folder and name).
std::u16string GetRowNameKept(int32_t id);
std::u16string GetRowDirectoryKept(int32_t id);
// The size text of 文件大小 ("1.5 KB"); empty for folders and roots.
std::u16string GetRowSizeText(int32_t id);
// 修改时间 as "2024-03-05 08:09:10"; a time that could not be looked up (0) shows day number 0.
std::u16string GetRowTimeText(int32_t id);

}  // namespace tolvane
