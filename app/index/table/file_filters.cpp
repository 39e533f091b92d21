#include "app/index/table/file_filters.h"

#include <fstream>
#include <iterator>

#include "app/core/path_helpers.h"
#include "app/index/table/filter_defaults.h"
#include "platform/file_trust.h"
#include "platform/text_codec.h"
#include "util/json_reader.h"
#include "util/tagged_value.h"
#include "util/text_helpers.h"

namespace tolvane {

KeyValueList FilterList;
std::map<std::u16string, int32_t> ExtensionTypeMap;

namespace {

std::u16string ReadFilterText(std::u16string_view path) {
    // A file someone else could have written is not taken: the defaults stand in.
    if (RefuseUntrustedFile(path)) return std::u16string(kDefaultFilterText);
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    if (!in) return std::u16string(kDefaultFilterText);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    const std::u16string text = ReadFilterText(path);
    FilterList = KeyValueList();
    ExtensionTypeMap.clear();
    JSON解析 parser;
    if (parser.解析列表(text, 0, FilterList, 1, nullptr) < 0) {
        FilterList = KeyValueList();
        return 0;
    }
    const int64_t count = FilterList.Count();
    for (int32_t i = 0; i < count; ++i) {
        const int8_t type = static_cast<int8_t>(
            TaggedValue::ToInteger(FilterList.GetValue(i, std::u16string_view(u"类型"))));
        MapExtensions(FilterList.GetText(i, std::u16string_view(u"后缀")), type);
    }
    return 1;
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
