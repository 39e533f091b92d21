#include <cstring>
#include <new>

#include "util/json_writer.h"
#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {

// --- Handle life ---

KeyValueTable::KeyValueTable(const KeyValueTable& other)
    : KeyValueDocument(other), root_(other.root_) {}

KeyValueTable& KeyValueTable::operator=(const KeyValueTable& other) {
    Assign(other);
    return *this;
}

KeyValueTable::KeyValueTable(KeyValueTable&& other) noexcept
    : KeyValueDocument(other), root_(std::move(other.root_)) {
    if (other.OwnsRoot()) owner_ = this;
    other.Reset();
}

KeyValueTable& KeyValueTable::operator=(KeyValueTable&& other) noexcept {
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
KeyValueTable::~KeyValueTable() = default;

bool KeyValueTable::Equals(const KeyValueDocument& other) const {
    const auto* table = dynamic_cast<const KeyValueTable*>(&other);
    return table && table->root_.get() == root_.get() && table->view_ == view_ &&
           table->lock_ == lock_ && table->owner_ == owner_;
}

std::unique_ptr<KeyValueDocument> KeyValueTable::CreateNew() const {
    return std::make_unique<KeyValueTable>();
}

std::unique_ptr<KeyValueDocument> KeyValueTable::Clone() const {
    return std::make_unique<KeyValueTable>(*this);
}

bool KeyValueTable::Assign(const KeyValueDocument& source) {
    const auto* table = dynamic_cast<const KeyValueTable*>(&source);
    if (!table) return false;
    if (table == this) return true;
    KeyValueDocument::operator=(*table);
    root_ = table->root_;
    return true;
}

void KeyValueTable::Reset() {
    root_ = NodeRef<TableNode>();
    view_ = 0;
    lock_.reset();
    owner_ = this;
}

void KeyValueTable::WriteFields(ByteBuffer& stream) const {
    const ByteBuffer image = ToBinary();
    stream.insert(stream.end(), image.begin(), image.end());
}

bool KeyValueTable::ReadFields(const ByteBuffer& stream, size_t& offset) {
    ClearTableNode(EnsureRoot());
    if (offset > stream.size() || stream.size() - offset < kBinaryMinimumSize) return false;
    int32_t length;
    std::memcpy(&length, stream.data() + offset, sizeof length);
    if (length < static_cast<int32_t>(kBinaryMinimumSize) ||
        static_cast<size_t>(length) > stream.size() - offset) {
        return false;
    }
    const ByteBuffer image(stream.begin() + offset, stream.begin() + offset + length);
    if (!FromBinary(image)) {
        ClearTableNode(root_.get());
        return false;
    }
    offset += static_cast<size_t>(length);
    return true;
}

TableNode* KeyValueTable::EnsureRoot() {
    if (!root_) root_ = NodeRef<TableNode>(new (std::nothrow) TableNode);
    return root_.get();
}

KeyValueTable KeyValueTable::MakeView(TableNode* node, const std::shared_ptr<DocumentLock>& lock) {
    KeyValueTable view;
    view.root_ = NodeRef<TableNode>::Share(node);
    view.view_ = 1;
    view.lock_ = lock;
    view.owner_ = nullptr;
    return view;
}

KeyValueTable KeyValueTable::Detached() {
    KeyValueTable table;
    table.owner_ = nullptr;
    return table;
}

// --- Setters ---

bool KeyValueTable::StoreNew(std::u16string_view key, TaggedValue* cell) {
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
    return SetFixed<int32_t>(key, kTagBool, value ? 1 : 0);
}
bool KeyValueTable::SetInt(std::u16string_view key, int32_t value) {
    return SetFixed(key, kTagInt32, value);
}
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
    // The source is encoded before anything is replaced: it may be a view of the very value
    // that this call frees.
    const ByteBuffer image = source ? source->ToBinary() : ByteBuffer();
    TableNode* root = EnsureRoot();
    TableNode* child = root ? new (std::nothrow) TableNode : nullptr;
    if (!child) return Detached();
    if (source && BinaryImageHeaderValid(image)) {
        DecodeBinaryTable(image.data(), static_cast<int64_t>(image.size()), *child,
                          kBinaryHeaderSize);
    }
    child->AddRef();  // kept for the view below while the cell takes the first reference
    NodeRef<TableNode> keep(child);
    if (!StoreTableCell(*root, key, TaggedValue::NewTable(child))) return Detached();
    return MakeView(child, lock_);
}

KeyValueList KeyValueTable::SetList(std::u16string_view key, const KeyValueList* source) {
    const ByteBuffer image = source ? source->ToBinary() : ByteBuffer();
    TableNode* root = EnsureRoot();
    ListNode* child = root ? new (std::nothrow) ListNode : nullptr;
    if (!child) return KeyValueList::Detached();
    if (source && BinaryImageHeaderValid(image)) {
        DecodeBinaryList(image.data(), static_cast<int64_t>(image.size()), *child,
                         kBinaryHeaderSize);
    }
    child->AddRef();
    NodeRef<ListNode> keep(child);
    if (!StoreTableCell(*root, key, TaggedValue::NewList(child))) return KeyValueList::Detached();
    return KeyValueList::MakeView(child, lock_);
}

// --- Getters ---

const TaggedValue* KeyValueTable::GetValue(std::u16string_view key) const {
    if (!root_) return nullptr;
    auto it = root_->entries.find(key);
    return it == root_->entries.end() ? nullptr : it->second;
}

std::u16string KeyValueTable::GetText(std::u16string_view key) const {
    return TaggedValue::ToText(GetValue(key));
}
bool KeyValueTable::GetBool(std::u16string_view key) const {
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
        for (const auto& entry : root_->entries)
            keys.push_back(entry.first);
    }
    return static_cast<int32_t>(keys.size());
}

KeyValueTable KeyValueTable::GetTable(std::u16string_view key, bool create) {
    TableNode* root = EnsureRoot();
    if (!root) return Detached();
    auto it = root->entries.find(key);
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
    ClearTableNode(root);
    if (!BinaryImageHeaderValid(image)) return false;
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
