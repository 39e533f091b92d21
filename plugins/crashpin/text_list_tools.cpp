#include "plugins/crashpin/text_list_tools.h"

#include <new>

#include "util/json_writer.h"

namespace tolvane::crashpin {

std::u16string EscapeText(std::u16string_view text) {
    // The JSON text quoting escapes exactly these five units the same way.
    const std::u16string quoted = QuoteJsonText(text);
    return quoted.substr(1, quoted.size() - 2);
}

bool WildcardMatch(std::u16string_view text, std::u16string_view pattern) {
    // Classic glob matching: on a mismatch, only the most recent "*" takes one more unit; going
    // back to an earlier star can never find a match the latest one misses.
    size_t t = 0;
    size_t p = 0;
    size_t starPattern = std::u16string_view::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool InsertText(KeyValueList& list, int32_t index, std::u16string_view text) {
    const int64_t count = list.Count();
    if (index < 0 || index > count) return false;
    if (index == count) return list.AppendText(text);
    TaggedValue* cell = TaggedValue::NewText(text);
    if (!cell) return false;
    std::vector<TaggedValue*>& items = list.root()->items;
    try {
        items.insert(items.begin() + index, cell);
    } catch (const std::bad_alloc&) {
        指针处理::释放指针(cell);
        return false;
    }
    return true;
}

uint8_t TypeAt(const KeyValueList& list, int32_t index) {
    return TaggedValue::Tag(list.GetValue(index));
}

bool CopyFrom(KeyValueList& list, const KeyValueList& source, bool keep) {
    // Encoding first keeps the source intact even when it is a view of this very list.
    const ByteBuffer image = source.ToBinary();
    return list.FromBinary(image, keep);
}

}  // namespace tolvane::crashpin
