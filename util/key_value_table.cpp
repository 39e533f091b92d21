/*
 * Implements KeyValueTable's setters, getters and whole-document conversions over a TableNode
 * whose entries map keys to TaggedValue cells. Setters and the child getters call EnsureRoot
 * first, so a rootless table gains a root on first write, while GetValue, HasKey and GetKeys treat
 * a missing root as no entries. New cells go in through StoreTableCell, but a fixed-size value
 * overwrites an existing cell in place when the key already holds the same tag. Child tables and
 * lists come back as views that share lock_.
 */
#include <cstring>
#include <new>

#include "util/json_writer.h"
#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {

// --- Setters ---

bool KeyValueTable::StoreNew(std::u16string_view key, TaggedValue* cell) {
    // StoreNew receives an already built cell. When no root can be had, no table will take the
    // cell, so it goes to 指针处理::释放指针 here.
    TableNode* root = EnsureRoot();
    if (!root) {
        指针处理::释放指针(cell);
        return false;
    }
    return StoreTableCell(*root, key, cell);
}

template <class T>
bool KeyValueTable::SetFixed(std::u16string_view key, uint8_t tag, T value) {
    TableNode* root = EnsureRoot();
    if (!root) return false;
    auto it = root->entries.find(key);
    // Same key and same tag means the payload already has room for sizeof value bytes, so it is
    // overwritten without allocating. A different tag, or a new key, falls through to a freshly
    // allocated cell.
    if (it != root->entries.end() && TaggedValue::Tag(it->second) == tag) {
        std::memcpy(TaggedValue::Payload(it->second), &value, sizeof value);
        return true;
    }
    TaggedValue* cell = TaggedValue::Allocate(tag, sizeof value);
    if (!cell) return false;
    std::memcpy(TaggedValue::Payload(cell), &value, sizeof value);
    return StoreTableCell(*root, key, cell);
}

bool KeyValueTable::SetNull(std::u16string_view key) {
    return StoreNew(key, TaggedValue::NewNull());
}

bool KeyValueTable::SetText(std::u16string_view key, std::u16string_view text) {
    return StoreNew(key, TaggedValue::NewText(text));
}

bool KeyValueTable::SetBool(std::u16string_view key, bool value) {
    // A bool is kept as a 4-byte int32 payload of 0 or 1 under kTagBool. SetBool followed by
    // SetInt on one key therefore allocates a new cell, because the tags differ.
    return SetFixed<int32_t>(key, kTagBool, value ? 1 : 0);
}
bool KeyValueTable::SetInt(std::u16string_view key, int32_t value) {
    return SetFixed(key, kTagInt32, value);
}
// A pointer shares int64's payload size but not its tag, and GetPointer reads it back through
// ToInt64Plain rather than ToInt64.
bool KeyValueTable::SetPointer(std::u16string_view key, int64_t value) {
    return SetFixed(key, kTagPointer, value);
}
bool KeyValueTable::SetDouble(std::u16string_view key, double value) {
    return SetFixed(key, kTagDouble, value);
}
bool KeyValueTable::SetInt64(std::u16string_view key, int64_t value) {
    return SetFixed(key, kTagInt64, value);
}

bool KeyValueTable::SetBytes(std::u16string_view key, const uint8_t* bytes, size_t count) {
    return StoreNew(key, TaggedValue::NewBytes(bytes, count));
}

KeyValueTable KeyValueTable::SetTable(std::u16string_view key, const KeyValueTable* source) {
    // AddChild hands the new child cell to this lambda, which stores it under `key` through the
    // same StoreTableCell path as any other cell.
    return AddChild(source, [key](TableNode& root, TaggedValue* cell) {
        return StoreTableCell(root, key, cell);
    });
}

KeyValueList KeyValueTable::SetList(std::u16string_view key, const KeyValueList* source) {
    return AddChild(source, [key](TableNode& root, TaggedValue* cell) {
        return StoreTableCell(root, key, cell);
    });
}

// --- Getters ---

const TaggedValue* KeyValueTable::GetValue(std::u16string_view key) const {
    // A table that never gained a root has no entries, so every getter built on GetValue passes
    // null to its TaggedValue conversion.
    if (!root_) return nullptr;
    auto it = root_->entries.find(key);
    return it == root_->entries.end() ? nullptr : it->second;
}

std::u16string KeyValueTable::GetText(std::u16string_view key) const {
    return TaggedValue::ToText(GetValue(key));
}
bool KeyValueTable::GetBool(std::u16string_view key) const {
    // The conversion's result is compared with 0, so any nonzero bool payload reads as true.
    return TaggedValue::ToBool(GetValue(key)) != 0;
}
int32_t KeyValueTable::GetInt(std::u16string_view key) const {
    return TaggedValue::ToInteger(GetValue(key));
}
int64_t KeyValueTable::GetPointer(std::u16string_view key) const {
    return TaggedValue::ToInt64Plain(GetValue(key));
}
int64_t KeyValueTable::GetInt64(std::u16string_view key) const {
    return TaggedValue::ToInt64(GetValue(key));
}
ByteBuffer KeyValueTable::GetBytes(std::u16string_view key) const {
    return TaggedValue::ToBytes(GetValue(key));
}

bool KeyValueTable::HasKey(std::u16string_view key) const {
    return root_ && root_->entries.find(key) != root_->entries.end();
}

int32_t KeyValueTable::GetKeys(std::vector<std::u16string>& keys) const {
    keys.clear();
    if (root_) {
        // Keys come out in the entries map's iteration order. `keys` was cleared first, so the
        // returned count equals the number of entries.
        for (const auto& entry : root_->entries)
            keys.push_back(entry.first);
    }
    return static_cast<int32_t>(keys.size());
}

KeyValueTable KeyValueTable::GetTable(std::u16string_view key, bool create) {
    // EnsureRoot runs even when create is false, so this lookup can give a rootless table its
    // root.
    TableNode* root = EnsureRoot();
    if (!root) return Detached();
    auto it = root->entries.find(key);
    // A key that holds another type does not count. With create, SetTable stores a fresh table
    // under the key; without it, a Detached table is returned.
    if (it != root->entries.end() && TaggedValue::Tag(it->second) == kTagTable) {
        return MakeView(TaggedValue::TableOf(it->second), lock_);
    }
    if (!create) return Detached();
    return SetTable(key);
}

KeyValueList KeyValueTable::GetList(std::u16string_view key, bool create) {
    TableNode* root = EnsureRoot();
    if (!root) return KeyValueList::Detached();
    auto it = root->entries.find(key);
    if (it != root->entries.end() && TaggedValue::Tag(it->second) == kTagList) {
        return KeyValueList::MakeView(TaggedValue::ListOf(it->second), lock_);
    }
    if (!create) return KeyValueList::Detached();
    return SetList(key);
}

// --- Whole-document forms ---

bool KeyValueTable::FromBinary(const ByteBuffer& image) {
    TableNode* root = EnsureRoot();
    if (!root) return false;
    // The root is cleared before the header is checked, so a rejected image leaves the table empty
    // rather than holding its old entries.
    ClearTableNode(root);
    if (!BinaryImageHeaderValid(image)) return false;
    // Decoding starts just past the header at offset kBinaryHeaderSize, and a negative result from
    // DecodeBinaryTable reports failure.
    return DecodeBinaryTable(image.data(), static_cast<int64_t>(image.size()), *root,
                             kBinaryHeaderSize) >= 0;
}

ByteBuffer KeyValueTable::ToBinary() const {
    return EncodeBinaryImage(root_.get());
}

std::u16string KeyValueTable::ToJson() const {
    std::u16string text;
    JsonWriter writer;
    WriteJsonTable(writer, kJsonUtf16, text, root_.get(), -1);
    return text;
}

}  // namespace tolvane
