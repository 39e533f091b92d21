#include <cstring>
#include <new>
#include <set>

#include "util/json_writer.h"
#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {

// --- Handle life ---

KeyValueList::KeyValueList(const KeyValueList& other)
    : KeyValueDocument(other), root_(other.root_) {}

KeyValueList& KeyValueList::operator=(const KeyValueList& other) {
    Assign(other);
    return *this;
}

KeyValueList::KeyValueList(KeyValueList&& other) noexcept
    : KeyValueDocument(other), root_(std::move(other.root_)) {
    if (other.OwnsRoot()) owner_ = this;
    other.Reset();
}

KeyValueList& KeyValueList::operator=(KeyValueList&& other) noexcept {
    if (this == &other) return *this;
    const bool takeOwnership = other.OwnsRoot();
    KeyValueDocument::operator=(other);
    root_ = std::move(other.root_);
    if (takeOwnership) owner_ = this;
    other.Reset();
    return *this;
}

// The root's values go with the node's last reference: a view or copy that outlives this
// handle keeps what it shows readable instead of pointing into freed memory.
KeyValueList::~KeyValueList() = default;

bool KeyValueList::Equals(const KeyValueDocument& other) const {
    const auto* list = dynamic_cast<const KeyValueList*>(&other);
    return list && list->root_.get() == root_.get() && list->view_ == view_ &&
           list->lock_ == lock_ && list->owner_ == owner_;
}

std::unique_ptr<KeyValueDocument> KeyValueList::CreateNew() const {
    return std::make_unique<KeyValueList>();
}

std::unique_ptr<KeyValueDocument> KeyValueList::Clone() const {
    return std::make_unique<KeyValueList>(*this);
}

bool KeyValueList::Assign(const KeyValueDocument& source) {
    const auto* list = dynamic_cast<const KeyValueList*>(&source);
    if (!list) return false;
    if (list == this) return true;
    KeyValueDocument::operator=(*list);
    root_ = list->root_;
    return true;
}

void KeyValueList::Reset() {
    root_ = NodeRef<ListNode>();
    view_ = 0;
    lock_.reset();
    owner_ = this;
}

void KeyValueList::WriteFields(ByteBuffer& stream) const {
    const ByteBuffer image = ToBinary();
    stream.insert(stream.end(), image.begin(), image.end());
}

bool KeyValueList::ReadFields(const ByteBuffer& stream, size_t& offset) {
    ClearListNode(EnsureRoot());
    if (offset > stream.size() || stream.size() - offset < kBinaryMinimumSize) return false;
    int32_t length;
    std::memcpy(&length, stream.data() + offset, sizeof length);
    if (length < static_cast<int32_t>(kBinaryMinimumSize) ||
        static_cast<size_t>(length) > stream.size() - offset) {
        return false;
    }
    const ByteBuffer image(stream.begin() + offset, stream.begin() + offset + length);
    if (!FromBinary(image)) {
        ClearListNode(root_.get());
        return false;
    }
    offset += static_cast<size_t>(length);
    return true;
}

ListNode* KeyValueList::EnsureRoot() {
    if (!root_) root_ = NodeRef<ListNode>(new (std::nothrow) ListNode);
    return root_.get();
}

KeyValueList KeyValueList::MakeView(ListNode* node, const std::shared_ptr<DocumentLock>& lock) {
    KeyValueList view;
    view.root_ = NodeRef<ListNode>::Share(node);
    view.view_ = 1;
    view.lock_ = lock;
    view.owner_ = nullptr;
    return view;
}

KeyValueList KeyValueList::Detached() {
    KeyValueList list;
    list.owner_ = nullptr;
    return list;
}

// --- Appending ---

bool KeyValueList::AppendCell(TaggedValue* cell) {
    ListNode* root = EnsureRoot();
    if (!root) {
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
    const ByteBuffer image = source ? source->ToBinary() : ByteBuffer();
    ListNode* root = EnsureRoot();
    TableNode* child = root ? new (std::nothrow) TableNode : nullptr;
    if (!child) return KeyValueTable::Detached();
    if (source && BinaryImageHeaderValid(image)) {
        DecodeBinaryTable(image.data(), static_cast<int64_t>(image.size()), *child,
                          kBinaryHeaderSize);
    }
    child->AddRef();
    NodeRef<TableNode> keep(child);
    if (!AppendListCell(*root, TaggedValue::NewTable(child))) return KeyValueTable::Detached();
    return KeyValueTable::MakeView(child, lock_);
}

KeyValueList KeyValueList::AppendList(const KeyValueList* source) {
    const ByteBuffer image = source ? source->ToBinary() : ByteBuffer();
    ListNode* root = EnsureRoot();
    ListNode* child = root ? new (std::nothrow) ListNode : nullptr;
    if (!child) return Detached();
    if (source && BinaryImageHeaderValid(image)) {
        DecodeBinaryList(image.data(), static_cast<int64_t>(image.size()), *child,
                         kBinaryHeaderSize);
    }
    child->AddRef();
    NodeRef<ListNode> keep(child);
    if (!AppendListCell(*root, TaggedValue::NewList(child))) return Detached();
    return MakeView(child, lock_);
}

// --- Reading ---

int64_t KeyValueList::Count() const {
    return root_ ? static_cast<int64_t>(root_->items.size()) : 0;
}

const TaggedValue* KeyValueList::GetValue(int32_t index, OptionalKey key) const {
    if (!root_ || index < 0 || static_cast<size_t>(index) >= root_->items.size()) return nullptr;
    const TaggedValue* item = root_->items[static_cast<size_t>(index)];
    if (!key) return item;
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

KeyValueTable KeyValueList::GetTableAt(int32_t index) {
    const TaggedValue* item = GetValue(index);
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
    return TaggedValue::ToText(text, value) != 0;
}

int32_t KeyValueList::IndexOfText(std::u16string_view text, OptionalKey key) const {
    if (!root_) return -1;
    std::u16string itemText;
    for (size_t i = 0; i < root_->items.size(); ++i) {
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
        if (ItemText(item, key, itemText) && !seen.insert(itemText).second) {
            removed.push_back(item);
        } else {
            staying.push_back(item);
        }
    }
    if (removed.empty()) return 0;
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
    return static_cast<int32_t>(root->items.size());
}

bool KeyValueList::FromBinary(const ByteBuffer& image, bool keep) {
    ListNode* root = EnsureRoot();
    if (!root) return false;
    if (!keep) ClearListNode(root);
    if (!BinaryImageHeaderValid(image)) return false;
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
