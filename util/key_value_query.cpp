// The key-value document operations that URL handling needs: splitting a text into a list of
// parts, testing a table entry for a non-empty text, and reading and writing query strings.
#include "util/key_value_document.h"
#include "util/text_helpers.h"
#include "util/url_coding.h"

namespace tolvane {

int32_t KeyValueList::SplitText(std::u16string_view text, std::u16string_view separator) {
    ListNode* root = EnsureRoot();
    if (!root) return 0;
    ClearListNode(root);
    SplitSource source(text);
    std::u16string part;
    while (NextSplitPart(part, source, separator)) {
        const std::u16string_view kept = TrimTrailingControlUnits(part);
        if (!kept.empty()) AppendText(kept);
    }
    return static_cast<int32_t>(root->items.size());
}

bool KeyValueTable::IsTextEmpty(std::u16string_view key) const {
    const TaggedValue* value = GetValue(key);
    if (TaggedValue::Tag(value) != kTagText) return true;
    // A text cell holds its units (little-endian) and a NUL unit: the empty text starts with it.
    const uint8_t* units = TaggedValue::Payload(value);
    return units[0] == 0 && units[1] == 0;
}

bool KeyValueTable::ParseQueryString(std::u16string_view query) {
    TableNode* root = EnsureRoot();
    if (!root) return false;
    ClearTableNode(root);
    SplitSource source(query);
    std::u16string part;
    while (NextSplitPart(part, source, u"&")) {
        const size_t equals = part.find(u'=');
        if (equals == std::u16string::npos) continue;
        const std::u16string_view whole(part);
        const std::u16string name = UrlDecode(TrimControlUnits(whole.substr(0, equals)), 1);
        const std::u16string value = UrlDecode(TrimControlUnits(whole.substr(equals + 1)), 1);
        SetCommandLineValue(name, value);
    }
    return !root->entries.empty();
}

std::u16string KeyValueTable::ToQueryString(int32_t encoding) const {
    std::u16string result;
    if (!root_) return result;
    result.reserve(root_->entries.size() * 50);
    for (const auto& [key, value] : root_->entries) {
        if (!result.empty()) result.push_back(u'&');
        const std::u16string text = TaggedValue::ToText(value);
        if (encoding == 1) {
            result += UrlEncode(key, 1);
            result.push_back(u'=');
            result += UrlEncode(text, 1);
        } else {
            result += key;
            result.push_back(u'=');
            result += text;
        }
    }
    return result;
}

}  // namespace tolvane
