// Key-value documents: KeyValueTable (a JSON object: text keys to values) and KeyValueList (a JSON
// array). They carry settings, filters, plug-in descriptions, parsed command lines and notices;
// their contents travel between threads and into files only as JSON text or KeyValueBinary.
//
// A document object is a small handle on a reference-counted node: the document, every view and
// copy of it, and the parent value of a child each hold a reference, and a node frees its values
// with its last one. Views (child documents handed out by GetTable, SetTable, AppendTable, ...)
// act on the child inside the parent directly; copies (copy construction, Clone, Assign) show the
// same root and never own it. A view or copy whose value is replaced, or whose owner is gone,
// keeps the contents it last showed, detached from the parent; it never reaches freed memory.
// Moving a document moves ownership.
//
// Not thread-safe: each document tree is used by one thread at a time; owners that share one
// guard every call with a lock of their own (the optional lock object only travels with views).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/tagged_value.h"

namespace tolvane {

class KeyValueTable;
class KeyValueList;
class JSON解析;

using DocumentLock = std::recursive_mutex;
using OptionalKey = std::optional<std::u16string_view>;

// A counted reference on a node.
template <class Node>
class NodeRef {
  public:
    NodeRef() = default;
    // Takes over one reference.
    explicit NodeRef(Node* node) : node_(node) {}
    NodeRef(const NodeRef& other) : node_(other.node_) {
        if (node_) node_->AddRef();
    }
    NodeRef(NodeRef&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    NodeRef& operator=(NodeRef other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~NodeRef() { ReleaseNode(node_); }
    // A new reference on a node held elsewhere.
    static NodeRef Share(Node* node) {
        if (node) node->AddRef();
        return NodeRef(node);
    }
    Node* get() const { return node_; }
    Node* operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }

  private:
    Node* node_ = nullptr;
};

// The fields and standard object operations both document classes share.
class KeyValueDocument {
  public:
    virtual ~KeyValueDocument() = default;

    virtual const char* ClassName() const = 0;
    // Compares handles, not contents: same class, root, view flag, lock and owner.
    virtual bool Equals(const KeyValueDocument& other) const = 0;
    virtual std::unique_ptr<KeyValueDocument> CreateNew() const = 0;
    virtual std::unique_ptr<KeyValueDocument> Clone() const = 0;
    // Becomes a copy of a source of the same class (true); false and unchanged otherwise.
    virtual bool Assign(const KeyValueDocument& source) = 0;
    // Takes the fields of a new document without freeing what it showed; owns nothing then.
    virtual void Reset() = 0;
    // The document's contents as a stream record: its KeyValueBinary image (never addresses).
    virtual void WriteFields(ByteBuffer& stream) const = 0;
    // Reads a record written by WriteFields at `offset`, advancing it; false (and the document
    // empty) when the record is damaged.
    virtual bool ReadFields(const ByteBuffer& stream, size_t& offset) = 0;

    bool IsView() const { return view_ != 0; }
    bool OwnsRoot() const { return view_ == 0 && owner_ == this; }
    const std::shared_ptr<DocumentLock>& LockObject() const { return lock_; }
    // Attaches a lock object that views taken from now on share.
    void SetLockObject(std::shared_ptr<DocumentLock> lock) { lock_ = std::move(lock); }

  protected:
    KeyValueDocument() = default;
    KeyValueDocument(const KeyValueDocument&) = default;
    KeyValueDocument& operator=(const KeyValueDocument&) = default;

    int32_t view_ = 0;
    std::shared_ptr<DocumentLock> lock_;
    const void* owner_ = this;
};

// The handle mechanics both document classes share, over the kind of root node they show. Doc is
// the document class itself; the copy, move and standard operations act on its root node alone.
template <class Doc, class Node>
class DocumentHandle : public KeyValueDocument {
  public:
    using NodeType = Node;

    bool Equals(const KeyValueDocument& other) const override;
    std::unique_ptr<KeyValueDocument> CreateNew() const override;
    std::unique_ptr<KeyValueDocument> Clone() const override;
    bool Assign(const KeyValueDocument& source) override;
    void Reset() override;
    void WriteFields(ByteBuffer& stream) const override;
    bool ReadFields(const ByteBuffer& stream, size_t& offset) override;

    Node* root() const { return root_.get(); }

  protected:
    template <class, class>
    friend class DocumentHandle;

    DocumentHandle() = default;
    DocumentHandle(const DocumentHandle& other) = default;  // a non-owning copy
    DocumentHandle& operator=(const DocumentHandle& other) {
        Assign(other);
        return *this;
    }
    DocumentHandle(DocumentHandle&& other) noexcept;  // takes over ownership
    DocumentHandle& operator=(DocumentHandle&& other) noexcept;
    // The root's values go with the node's last reference: a view or copy that outlives this
    // handle keeps what it shows readable instead of pointing into freed memory.
    ~DocumentHandle() override = default;

    Node* EnsureRoot();
    static Doc MakeView(Node* node, const std::shared_ptr<DocumentLock>& lock);
    static Doc Detached();
    // Makes a new child document (a deep copy of `source`, empty without one) and hands its cell
    // to `store(root, cell)`, which takes the cell over and says whether it stored it. A view of
    // the child, or a detached empty document when memory runs out.
    template <class Child, class Store>
    Child AddChild(const Child* source, Store store);

    NodeRef<Node> root_;
};

class KeyValueTable : public DocumentHandle<KeyValueTable, TableNode> {
  public:
    KeyValueTable() = default;
    KeyValueTable(const KeyValueTable& other) = default;             // a non-owning copy
    KeyValueTable& operator=(const KeyValueTable& other) = default;  // Assign
    KeyValueTable(KeyValueTable&& other) noexcept = default;         // takes over ownership
    KeyValueTable& operator=(KeyValueTable&& other) noexcept = default;

    static std::unique_ptr<KeyValueTable> Create() { return std::make_unique<KeyValueTable>(); }

    const char* ClassName() const override { return "KeyValueTable"; }

    // Setters: false when memory runs out (the key then keeps its previous value).
    // Fixed-size values overwrite a value of the same kind in place.
    bool SetNull(std::u16string_view key);
    bool SetText(std::u16string_view key, std::u16string_view text);
    bool SetBool(std::u16string_view key, bool value);
    bool SetInt(std::u16string_view key, int32_t value);
    bool SetPointer(std::u16string_view key, int64_t value);
    bool SetDouble(std::u16string_view key, double value);
    bool SetInt64(std::u16string_view key, int64_t value);
    bool SetBytes(std::u16string_view key, const uint8_t* bytes, size_t count);
    bool SetBytes(std::u16string_view key, const ByteBuffer& bytes) {
        return SetBytes(key, bytes.data(), bytes.size());
    }
    // Stores a new table under the key and returns a view of it; with a source, the new child is
    // a deep copy of it (the source may be a view of the very value being replaced). A detached
    // empty table when memory runs out.
    KeyValueTable SetTable(std::u16string_view key, const KeyValueTable* source = nullptr);
    KeyValueList SetList(std::u16string_view key, const KeyValueList* source = nullptr);

    // Getters never fail: a missing key gives "", false, 0 or empty bytes.
    std::u16string GetText(std::u16string_view key) const;
    bool GetBool(std::u16string_view key) const;
    int32_t GetInt(std::u16string_view key) const;
    int64_t GetPointer(std::u16string_view key) const;
    int64_t GetInt64(std::u16string_view key) const;
    ByteBuffer GetBytes(std::u16string_view key) const;
    // The cell stored under the key, or null.
    const TaggedValue* GetValue(std::u16string_view key) const;
    // A view of the table under the key. Without `create`, a missing key or a value of another
    // kind gives a detached empty table and changes nothing; with it, such a value is replaced by
    // a new empty table.
    KeyValueTable GetTable(std::u16string_view key, bool create);
    KeyValueList GetList(std::u16string_view key, bool create);
    bool HasKey(std::u16string_view key) const;
    // Replaces `keys` with every key in ascending code-unit order; returns the count.
    int32_t GetKeys(std::vector<std::u16string>& keys) const;

    // Empties the table, then loads a KeyValueBinary table image; false when the image is too
    // short, its length field is wrong or it is damaged (entries decoded before stay).
    bool FromBinary(const ByteBuffer& image);
    ByteBuffer ToBinary() const;
    // Empties the table and reads a JSON object text into it (lenient rules); on failure the
    // table is empty and `errors` (when given) holds "错误信息", "错误位置" and "代码位置".
    bool ParseText(std::u16string_view text, KeyValueTable* errors = nullptr);
    // Compact JSON text.
    std::u16string ToJson() const;

    // --- Command line and file form ---
    // Empties the table and reads switches from a command-line text; without a text, from the
    // process's own arguments. 1 when a blank outside double quotes split the text, else 0.
    int32_t FromCommandLine(std::optional<std::u16string_view> text = std::nullopt);
    // Stores a switch value with the type its text reads as (bool, int32, int64, double, text).
    void SetCommandLineValue(std::u16string_view key, std::u16string_view value);
    // The entries as key=value tokens that FromCommandLine reads back.
    std::u16string ToCommandLine() const;
    // Writes the table as pretty UTF-8 JSON, replacing the file atomically; false (the old file
    // untouched) when the path is empty or anything fails.
    bool SaveFile(std::u16string_view path) const;
    // Fills "{key}" placeholders from the table (see util/text_template.h).
    std::u16string FillTemplate(std::u16string_view templateText) const;

    // --- URL query strings (util/key_value_query.cpp) ---
    // True unless the key holds a text value (not another kind) that is not empty.
    bool IsTextEmpty(std::u16string_view key) const;
    // Empties the table and stores the name=value pairs of a query text split at "&": parts
    // without "=" are skipped, names and values are trimmed of units up to U+0020, then
    // percent-decoded as UTF-8 and typed as SetCommandLineValue types them; a later name
    // replaces an earlier one. True when the table then holds at least one entry.
    bool ParseQueryString(std::u16string_view query);
    // The entries as name=value pairs joined by "&", in key order; with encoding 1 names and
    // value texts are percent-encoded as UTF-8, with any other value written as they stand.
    std::u16string ToQueryString(int32_t encoding) const;

  private:
    friend class KeyValueList;
    friend class JSON解析;
    template <class T>
    bool SetFixed(std::u16string_view key, uint8_t tag, T value);
    bool StoreNew(std::u16string_view key, TaggedValue* cell);
};

class KeyValueList : public DocumentHandle<KeyValueList, ListNode> {
  public:
    KeyValueList() = default;
    KeyValueList(const KeyValueList& other) = default;             // a non-owning copy
    KeyValueList& operator=(const KeyValueList& other) = default;  // Assign
    KeyValueList(KeyValueList&& other) noexcept = default;         // takes over ownership
    KeyValueList& operator=(KeyValueList&& other) noexcept = default;

    static std::unique_ptr<KeyValueList> Create() { return std::make_unique<KeyValueList>(); }

    const char* ClassName() const override { return "KeyValueList"; }
    // The list's pretty JSON text.
    void AsText(std::u16string& text) const { text = ToJson(); }

    // Appenders: false when memory runs out.
    bool AppendNull();
    bool AppendBool(bool value);
    bool AppendInt(int32_t value);
    bool AppendDouble(double value);
    bool AppendInt64(int64_t value);
    bool AppendText(std::u16string_view text);
    bool AppendBytes(const uint8_t* bytes, size_t count);
    bool AppendBytes(const ByteBuffer& bytes) { return AppendBytes(bytes.data(), bytes.size()); }
    KeyValueTable AppendTable(const KeyValueTable* source = nullptr);
    KeyValueList AppendList(const KeyValueList* source = nullptr);

    int64_t Count() const;
    // Item `index`; with a key, the value under the key of item `index`, which must be a table.
    // Null when there is no such value.
    const TaggedValue* GetValue(int32_t index, OptionalKey key = std::nullopt) const;
    std::u16string GetText(int32_t index, OptionalKey key = std::nullopt) const;
    int32_t GetInt(int32_t index, OptionalKey key = std::nullopt) const;
    // The value as bytes (TaggedValue::ToBytes: a text is read as Base64); an empty key counts as
    // none. Empty when the value is missing.
    ByteBuffer GetBytes(int32_t index, OptionalKey key = std::nullopt) const;
    // A view of a table (list) item; a detached empty document for any other index or kind.
    KeyValueTable GetTableAt(int32_t index);
    KeyValueList GetListAt(int32_t index);
    bool RemoveAt(int32_t index);
    // Index of the first item whose text equals `text` exactly, -1 when none. With a key only
    // table items holding the key take part.
    int32_t IndexOfText(std::u16string_view text, OptionalKey key = std::nullopt) const;
    std::u16string JoinTexts(std::u16string_view separator, OptionalKey key = std::nullopt) const;
    // Removes later items whose text repeats an earlier one; returns how many were removed.
    int32_t RemoveDuplicates(OptionalKey key = std::nullopt);
    // Empties the list and appends the texts; returns the item count.
    int32_t FromTexts(const std::vector<std::u16string>& texts);
    // Empties the list and appends, as texts, the parts of `text` between occurrences of the
    // whole separator, each without its trailing units up to U+0020; parts that are then empty
    // are left out. An empty text or separator gives no part. Returns the item count.
    int32_t SplitText(std::u16string_view text, std::u16string_view separator);
    // Loads a KeyValueBinary list image, emptying the list first unless `keep` is true.
    bool FromBinary(const ByteBuffer& image, bool keep = false);
    ByteBuffer ToBinary() const;
    // Pretty JSON text (CR LF, four blanks per level).
    std::u16string ToJson() const;

  private:
    friend class KeyValueTable;
    friend class JSON解析;
    bool AppendCell(TaggedValue* cell);
    // The text an item contributes to IndexOfText / RemoveDuplicates; false when it has none.
    bool ItemText(const TaggedValue* item, OptionalKey key, std::u16string& text) const;
};

template <class Doc, class Node>
template <class Child, class Store>
Child DocumentHandle<Doc, Node>::AddChild(const Child* source, Store store) {
    // The source is encoded before anything is replaced: it may be a view of the very value
    // that the store frees.
    const ByteBuffer image = source ? source->ToBinary() : ByteBuffer();
    Node* root = EnsureRoot();
    using ChildNode = typename Child::NodeType;
    ChildNode* child = root ? new (std::nothrow) ChildNode : nullptr;
    if (!child) return Child::Detached();
    NodeRef<ChildNode> keep(child);
    Child view = Child::MakeView(child, lock_);
    if (source) view.FromBinary(image);
    child->AddRef();  // the cell's reference
    TaggedValue* cell;
    if constexpr (std::is_same_v<ChildNode, TableNode>) {
        cell = TaggedValue::NewTable(child);
    } else {
        cell = TaggedValue::NewList(child);
    }
    if (!store(*root, cell)) return Child::Detached();
    return view;
}

}  // namespace tolvane
