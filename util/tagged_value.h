// Value cells of the key-value documents, and the two container nodes behind them.
//
// A cell is one block from the C heap: a tag byte followed by the payload (little-endian, not
// aligned). A cell is always referred to by the address of its payload, one byte past the tag;
// TaggedValue is never constructed, only addressed. Tables and lists are reference-counted
// nodes: a tag-8/9 cell holds one reference, and so does every document handle showing the node,
// so no handle can outlive the memory it shows.
//
// Not thread-safe: the owner of a document serialises every call on it and on its cells.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

using ByteBuffer = std::vector<uint8_t>;

inline constexpr uint8_t kTagNull = 0;
inline constexpr uint8_t kTagBool = 1;
inline constexpr uint8_t kTagInt32 = 2;
inline constexpr uint8_t kTagPointer = 3;  // a handle or callback address stored as a number
inline constexpr uint8_t kTagDouble = 4;
inline constexpr uint8_t kTagInt64 = 5;
inline constexpr uint8_t kTagText = 6;    // UTF-16LE units and a NUL unit
inline constexpr uint8_t kTagBytes = 7;   // int32 count, then the bytes
inline constexpr uint8_t kTagTable = 8;   // address of a TableNode
inline constexpr uint8_t kTagList = 9;    // address of a ListNode
inline constexpr uint8_t kTagNone = 255;  // "no value" (no cell, or no value kind found)

class TaggedValue;

// Shared part of the two nodes: an intrusive reference count. A node is created with one
// reference and deleted, with every value it still holds, when the last one is released.
class NodeBase {
  public:
    NodeBase() = default;
    NodeBase(const NodeBase&) = delete;
    NodeBase& operator=(const NodeBase&) = delete;

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Returns true when this was the last reference (the caller then deletes the node).
    bool DropRef() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  private:
    std::atomic<int32_t> refs_{1};
};

// Text keys in ascending order of unsigned UTF-16 code units (a prefix sorts first) to cells.
// The node owns every cell in its map.
class TableNode : public NodeBase {
  public:
    using Map = std::map<std::u16string, TaggedValue*, std::less<>>;
    TableNode() = default;
    ~TableNode();
    Map entries;
};

// A growable array of cells in insertion order; the node owns every item.
class ListNode : public NodeBase {
  public:
    ListNode() = default;
    ~ListNode();
    std::vector<TaggedValue*> items;
    // How many items the next growth of the array makes room for (set by the binary decoder).
    size_t growStep = 0;
};

void ReleaseNode(TableNode* node);
void ReleaseNode(ListNode* node);

// Frees every value of the node and removes all entries; the node itself stays. 0 for null.
int32_t ClearTableNode(TableNode* node);
int32_t ClearListNode(ListNode* node);

class TaggedValue {
  public:
    TaggedValue() = delete;

    // The tag of a cell; kTagNone for a null pointer.
    static uint8_t Tag(const TaggedValue* value);

    // --- Cells. Each returns null when memory runs out. ---
    // A block of one tag byte and payloadSize bytes, payload uninitialised.
    static TaggedValue* Allocate(uint8_t tag, size_t payloadSize);
    static TaggedValue* NewNull();
    static TaggedValue* NewBool(bool value);
    static TaggedValue* NewInt32(int32_t value);
    static TaggedValue* NewPointer(int64_t value);
    static TaggedValue* NewDouble(double value);
    static TaggedValue* NewInt64(int64_t value);
    static TaggedValue* NewText(std::u16string_view text);
    static TaggedValue* NewBytes(const uint8_t* bytes, size_t count);
    // These take over one reference on the node (released again when allocation fails).
    static TaggedValue* NewTable(TableNode* node);
    static TaggedValue* NewList(ListNode* node);
    // Frees the block only, whatever its tag (nothing it refers to).
    static void FreeBlock(TaggedValue* value);

    // --- Raw payload access; the cell must have the matching tag. ---
    static uint8_t* Payload(TaggedValue* value) { return reinterpret_cast<uint8_t*>(value); }
    static const uint8_t* Payload(const TaggedValue* value) {
        return reinterpret_cast<const uint8_t*>(value);
    }
    static int32_t Int32Of(const TaggedValue* value);        // tags 1, 2
    static int64_t Int64Of(const TaggedValue* value);        // tags 3, 5
    static double DoubleOf(const TaggedValue* value);        // tag 4
    static std::u16string TextOf(const TaggedValue* value);  // tag 6
    static ByteBuffer BytesOf(const TaggedValue* value);     // tag 7
    static TableNode* TableOf(const TaggedValue* value);     // tag 8
    static ListNode* ListOf(const TaggedValue* value);       // tag 9
    static void WriteInt32(TaggedValue* value, int32_t v);   // in place, tags 1, 2
    static void WriteInt64(TaggedValue* value, int64_t v);   // in place, tags 3, 5
    static void WriteDouble(TaggedValue* value, double v);   // in place, tag 4

    // --- Conversions: never fail, never change the cell; a null pointer converts to 0. ---
    static int32_t ToInteger(const TaggedValue* value);
    static int64_t ToInt64(const TaggedValue* value);
    // As ToInt64, but a text is read only as a plain (saturating) decimal number.
    static int64_t ToInt64Plain(const TaggedValue* value);
    static double ToDouble(const TaggedValue* value);
    static int32_t ToBool(const TaggedValue* value);
    // Empties out; 1 when a text was produced, 0 for a null pointer or an invalid tag.
    static int32_t ToText(std::u16string& out, const TaggedValue* value);
    static std::u16string ToText(const TaggedValue* value);
    static ByteBuffer ToBytes(const TaggedValue* value);
};

// The cell operations of the key-value module.
class 指针处理 {
  public:
    // Frees one cell and everything it owns. A cell with an invalid tag is reported in a message
    // box and left alone.
    static void 释放指针(TaggedValue* value);
};

// Owns one cell until released; frees it with 释放指针.
struct CellDeleter {
    void operator()(TaggedValue* value) const { 指针处理::释放指针(value); }
};

// The truth-word test: after trimming units up to U+0020, "真", "true" or "1" (ASCII case
// ignored) is 1; everything else, the empty text included, is 0.
int32_t TextToBool(std::u16string_view text);

// Test hook: every cell block is taken from this allocator (malloc when none is set), so tests
// can make an allocation fail. Returns the previous allocator.
using CellAllocator = void* (*)(size_t);
CellAllocator SetCellAllocatorForTesting(CellAllocator allocator);

}  // namespace tolvane
