/*
 * Implements KeyValueList: appending cells and child documents, index-based reading, text search,
 * joining and de-duplication, and binary and JSON conversion. Each writer first obtains the root
 * through EnsureRoot and returns a failure value if none can be created. Readers treat a missing
 * root as an empty list. Item reads with a key look into table items and treat any other item as
 * having no value.
 */
#include <cstring>
#include <new>
#include <set>

#include "util/json_writer.h"
#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {

// --- Appending ---

bool KeyValueList::AppendCell(TaggedValue* cell) {
    ListNode* root = EnsureRoot();
    if (!root) {
        // With no root to hold it, the new cell is handed to 指针处理::释放指针 before the failure is
        // reported.
        指针处理::释放指针(cell);
        return false;
    }
    return AppendListCell(*root, cell);
}

bool KeyValueList::AppendNull() {
    return AppendCell(TaggedValue::NewNull());
}
bool KeyValueList::AppendBool(bool value) {
    return AppendCell(TaggedValue::NewBool(value));
}
bool KeyValueList::AppendInt(int32_t value) {
    return AppendCell(TaggedValue::NewInt32(value));
}
bool KeyValueList::AppendDouble(double value) {
    return AppendCell(TaggedValue::NewDouble(value));
}
bool KeyValueList::AppendInt64(int64_t value) {
    return AppendCell(TaggedValue::NewInt64(value));
}
bool KeyValueList::AppendText(std::u16string_view text) {
    return AppendCell(TaggedValue::NewText(text));
}
bool KeyValueList::AppendBytes(const uint8_t* bytes, size_t count) {
    return AppendCell(TaggedValue::NewBytes(bytes, count));
}

KeyValueTable KeyValueList::AppendTable(const KeyValueTable* source) {
    // Appending a table child to a list goes through the same AddChild path as the list case
    // below, using AppendListCell to store it.
    return AddChild(source, AppendListCell);
}

KeyValueList KeyValueList::AppendList(const KeyValueList* source) {
    return AddChild(source, AppendListCell);
}

// --- Reading ---

int64_t KeyValueList::Count() const {
    return root_ ? static_cast<int64_t>(root_->items.size()) : 0;
}

const TaggedValue* KeyValueList::GetValue(int32_t index, OptionalKey key) const {
    if (!root_ || index < 0 || static_cast<size_t>(index) >= root_->items.size()) return nullptr;
    const TaggedValue* item = root_->items[static_cast<size_t>(index)];
    if (!key) return item;
    // With a key, only a table item can answer; any other item reads as absent.
    if (TaggedValue::Tag(item) != kTagTable) return nullptr;
    const TableNode* table = TaggedValue::TableOf(item);
    auto it = table->entries.find(*key);
    return it == table->entries.end() ? nullptr : it->second;
}

std::u16string KeyValueList::GetText(int32_t index, OptionalKey key) const {
    return TaggedValue::ToText(GetValue(index, key));
}

int32_t KeyValueList::GetInt(int32_t index, OptionalKey key) const {
    return TaggedValue::ToInteger(GetValue(index, key));
}

ByteBuffer KeyValueList::GetBytes(int32_t index, OptionalKey key) const {
    // An empty key is treated as no key, so the item itself is read.
    if (key && key->empty()) key.reset();
    return TaggedValue::ToBytes(GetValue(index, key));
}

KeyValueTable KeyValueList::GetTableAt(int32_t index) {
    const TaggedValue* item = GetValue(index);
    // A non-table item gives a detached handle, so writes through it are lost rather than altering
    // the list.
    if (TaggedValue::Tag(item) != kTagTable) return KeyValueTable::Detached();
    return KeyValueTable::MakeView(TaggedValue::TableOf(item), lock_);
}

KeyValueList KeyValueList::GetListAt(int32_t index) {
    const TaggedValue* item = GetValue(index);
    if (TaggedValue::Tag(item) != kTagList) return Detached();
    return MakeView(TaggedValue::ListOf(item), lock_);
}

bool KeyValueList::RemoveAt(int32_t index) {
    if (!root_ || index < 0 || static_cast<size_t>(index) >= root_->items.size()) return false;
    TaggedValue* item = root_->items[static_cast<size_t>(index)];
    // The pointer is removed from the list before being passed to 指针处理::释放指针, so the list never
    // holds a released item.
    root_->items.erase(root_->items.begin() + index);
    指针处理::释放指针(item);
    return true;
}

bool KeyValueList::ItemText(const TaggedValue* item, OptionalKey key, std::u16string& text) const {
    const TaggedValue* value = item;
    if (key) {
        if (TaggedValue::Tag(item) != kTagTable) return false;
        const TableNode* table = TaggedValue::TableOf(item);
        auto it = table->entries.find(*key);
        if (it == table->entries.end()) return false;
        value = it->second;
    }
    // The item counts only if ToText produced text for it; a value that gives none is skipped.
    return TaggedValue::ToText(text, value) != 0;
}

int32_t KeyValueList::IndexOfText(std::u16string_view text, OptionalKey key) const {
    if (!root_) return -1;
    std::u16string itemText;
    for (size_t i = 0; i < root_->items.size(); ++i) {
        // The first match wins; for example ["a", 1, "b"] finds "1" at index 1 through text
        // conversion.
        if (ItemText(root_->items[i], key, itemText) && itemText == text) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

std::u16string KeyValueList::JoinTexts(std::u16string_view separator, OptionalKey key) const {
    std::u16string joined;
    if (!root_) return joined;
    std::u16string itemText;
    for (size_t i = 0; i < root_->items.size(); ++i) {
        // A separator goes before every item after the first, even one that yields no text, so
        // ["t", 2, true] with key k joins to "t,,".
        if (i > 0) joined += separator;
        const TaggedValue* item = root_->items[i];
        // A text item contributes its own text, also when a key is given.
        const OptionalKey itemKey = TaggedValue::Tag(item) == kTagText ? std::nullopt : key;
        if (!ItemText(item, itemKey, itemText)) itemText.clear();
        joined += itemText;
    }
    return joined;
}

int32_t KeyValueList::RemoveDuplicates(OptionalKey key) {
    if (!root_) return 0;
    std::set<std::u16string> seen;
    std::vector<TaggedValue*> staying;
    std::vector<TaggedValue*> removed;
    staying.reserve(root_->items.size());
    std::u16string itemText;
    for (TaggedValue* item : root_->items) {
        // Only the first item with a given text stays. Items with no text for the key are never
        // treated as duplicates, and order is kept.
        if (ItemText(item, key, itemText) && !seen.insert(itemText).second) {
            removed.push_back(item);
        } else {
            staying.push_back(item);
        }
    }
    if (removed.empty()) return 0;
    // Removed items are released only after the swap, once the list no longer refers to them.
    root_->items.swap(staying);
    for (TaggedValue* item : removed)
        指针处理::释放指针(item);
    return static_cast<int32_t>(removed.size());
}

int32_t KeyValueList::FromTexts(const std::vector<std::u16string>& texts) {
    ListNode* root = EnsureRoot();
    if (!root) return 0;
    ClearListNode(root);
    for (const std::u16string& text : texts)
        AppendText(text);
    // The count is of items actually stored, which can be fewer than texts if appends fail.
    return static_cast<int32_t>(root->items.size());
}

bool KeyValueList::FromBinary(const ByteBuffer& image, bool keep) {
    ListNode* root = EnsureRoot();
    if (!root) return false;
    // Without keep, the list is emptied before the header is checked, so a bad image leaves an
    // empty list. With keep, decoded items are added to the existing ones.
    if (!keep) ClearListNode(root);
    if (!BinaryImageHeaderValid(image)) return false;
    // Decoding starts after the fixed header; a negative result means the body was invalid.
    return DecodeBinaryList(image.data(), static_cast<int64_t>(image.size()), *root,
                            kBinaryHeaderSize) >= 0;
}

ByteBuffer KeyValueList::ToBinary() const {
    return EncodeBinaryImage(root_.get());
}

std::u16string KeyValueList::ToJson() const {
    std::u16string text;
    JsonWriter writer;
    WriteJsonList(writer, kJsonUtf16, text, root_.get(), 0);
    return text;
}

}  // namespace tolvane
