// File-type filters: named groups of extensions, each with a small type number that every file
// record carries (the type of its extension), so that filtering a search costs one byte compare.
//
// The filters are loaded once at start-up, before the engine threads start; afterwards FilterList
// and ExtensionTypeMap are only read, from any thread, without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/key_value_document.h"

namespace tolvane {

// The filter file: one table per filter with "名称" (name), "类型" (type) and "后缀" (its
// extensions, separated by "," or "，").
extern KeyValueList FilterList;
// Lower-case extension without its dot -> type.
extern std::map<std::u16string, int32_t> ExtensionTypeMap;

// What LoadFileTypeFilters could not use, one line each ("<file>: 筛选 \"<name>\": <reason>,
// 未使用", or the file's own problem); each was said on the error output as well, for the window to
// name them once.
extern std::vector<std::u16string> FilterFileProblems;

// Reads the filter file (the built-in text when it does not exist; UTF-16LE after an FF FE mark,
// otherwise UTF-8 with or without its mark) into FilterList and ExtensionTypeMap. A filter whose
// "类型" is missing, is no signed byte, is 0 or 127, or is the type of a filter before it, is left
// out of both and noted in FilterFileProblems; the rest are used. A file that cannot be read or
// does not parse gives the built-in filters, noted the same way. Returns 1 when the file's text
// parsed (or was not there), else 0.
int32_t LoadFileTypeFilters(std::u16string_view path);

// The type of the name's extension; 0 when no filter lists it.
int8_t GetFileTypeByName(std::u16string_view name);

// The type of the filter named `name`; "目录" (when no filter has that name) gives 127 (folders)
// and every other unknown name, "全部" among them, 0 (all types).
int8_t GetFilterType(std::u16string_view name);

}  // namespace tolvane
