#include "app/index/table/file_filters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/core/path_helpers.h"
#include "app/index/table/file_table.h"
#include "app/index/table/filter_defaults.h"
#include "platform/file_trust.h"
#include "platform/text_codec.h"
#include "util/json_reader.h"
#include "util/tagged_value.h"
#include "util/text_helpers.h"

namespace tolvane {

KeyValueList FilterList;
std::map<std::u16string, int32_t> ExtensionTypeMap;

std::vector<std::u16string> FilterFileProblems;

namespace {

// The file's text, or empty with `problem` set when it is there but cannot be read whole.
std::u16string ReadFilterText(std::u16string_view path, std::u16string& problem) {
    // A file someone else could have written is not taken (it is named as such): the defaults
    // stand in.
    if (RefuseUntrustedFile(path)) return std::u16string(kDefaultFilterText);
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    if (!in) {
        if (errno != ENOENT) problem = u"无法读取: " + Utf8ToUtf16(std::strerror(errno));
        return problem.empty() ? std::u16string(kDefaultFilterText) : std::u16string();
    }
    std::string bytes;
    try {
        // The stream buffer throws on a failing read (an I/O error) whatever the stream's
        // exception mask says; the iterator does not catch it.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        problem = u"读取中断";
        return {};
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        std::u16string text;
        text.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 static_cast<uint8_t>(bytes[i + 1]) << 8));
        return text;
    }
    // Editors often save UTF-8 with a byte-order mark; it is not part of the JSON text.
    const size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return Utf8ToUtf16(std::string_view(bytes).substr(skip));
}

// Why a filter's "类型" cannot be used; empty when it can. A type is a signed byte other than 0
// (no filter: all types) and 127 (folders); a value outside the byte would wrap into another
// filter's type, the folders' or none.
std::u16string TypeProblem(const TaggedValue* value,
                           const std::map<int32_t, std::u16string>& taken) {
    if (TaggedValue::Tag(value) == kTagNone || TaggedValue::Tag(value) == kTagNull)
        return u"没有类型";
    const int64_t type = TaggedValue::ToInt64(value);
    if (type == 0 || type == kFolderType || type < -128 || type > 127) {
        return u"类型 " + Utf8ToUtf16(std::to_string(type)) +
               u" 不可用 (只能是 1~126 或 -128~-1; 0 表示全部文件, 127 标记目录)";
    }
    if (const auto it = taken.find(static_cast<int32_t>(type)); it != taken.end()) {
        return u"类型 " + Utf8ToUtf16(std::to_string(type)) + u" 与筛选 \"" + it->second +
               u"\" 重复";
    }
    return {};
}

void NoteProblem(std::u16string_view path, std::u16string_view what) {
    std::u16string note = std::u16string(path) + u": " + std::u16string(what);
    std::fprintf(stderr, "Tolvane: the filter file %s\n", Utf16ToUtf8(note).c_str());
    FilterFileProblems.push_back(std::move(note));
}

bool ParseFilters(std::u16string_view text, KeyValueTable* errors) {
    FilterList = KeyValueList();
    JSON解析 parser;
    if (parser.解析列表(text, 0, FilterList, 1, errors) >= 0) return true;
    FilterList = KeyValueList();
    return false;
}

void MapExtensions(std::u16string_view list, int32_t type) {
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != u',' && list[i] != u'，') continue;
        std::u16string piece(TrimControlUnits(list.substr(start, i - start)));
        start = i + 1;
        if (piece.empty()) continue;
        FoldAsciiCaseInPlace(piece);
        ExtensionTypeMap[piece] = type;
    }
}

}  // namespace

int32_t LoadFileTypeFilters(std::u16string_view path) {
    FilterFileProblems.clear();
    ExtensionTypeMap.clear();
    std::u16string problem;
    const std::u16string text = ReadFilterText(path, problem);
    KeyValueTable errors;
    int32_t parsed = 1;
    if (problem.empty() && !ParseFilters(text, &errors)) {
        parsed = 0;
        problem = u"无法解析 (" + errors.GetText(u"错误信息") + u", 位置 " +
                  Utf8ToUtf16(std::to_string(errors.GetInt(u"错误位置"))) + u")";
    }
    if (!problem.empty()) {
        // The built-in filters stand in for a file that cannot be used at all.
        NoteProblem(path, problem + u", 使用内置的筛选");
        ParseFilters(kDefaultFilterText, nullptr);
    }
    // A filter whose type cannot be used is left out, named; the others stay.
    std::map<int32_t, std::u16string> taken;  // type -> the filter that has it
    for (int32_t i = 0; i < FilterList.Count();) {
        const std::u16string name = FilterList.GetText(i, std::u16string_view(u"名称"));
        const TaggedValue* value = FilterList.GetValue(i, std::u16string_view(u"类型"));
        const std::u16string why = TypeProblem(value, taken);
        if (!why.empty()) {
            NoteProblem(path, u"筛选 \"" + name + u"\": " + why + u", 未使用");
            FilterList.RemoveAt(i);
            continue;
        }
        const int32_t type = static_cast<int32_t>(TaggedValue::ToInt64(value));
        taken.emplace(type, name);
        MapExtensions(FilterList.GetText(i, std::u16string_view(u"后缀")), type);
        ++i;
    }
    return parsed;
}

int8_t GetFileTypeByName(std::u16string_view name) {
    const auto it = ExtensionTypeMap.find(GetExtension(name, 1));
    return it == ExtensionTypeMap.end() ? 0 : static_cast<int8_t>(it->second);
}

int8_t GetFilterType(std::u16string_view name) {
    const int32_t index = FilterList.IndexOfText(name, std::u16string_view(u"名称"));
    if (index >= 0)
        return static_cast<int8_t>(FilterList.GetInt(index, std::u16string_view(u"类型")));
    return name == u"目录" ? 127 : 0;
}

}  // namespace tolvane
