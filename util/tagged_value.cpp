/*
 * Implements the tagged value cells and the reference-counted table and list nodes behind them.
 * Allocate makes each cell as one tag byte plus its payload and hands out the address just past
 * the tag, so BlockOf steps back one byte to reach the tag or the block. Fixed-size payloads are
 * copied in and out with memcpy because they are unaligned. Releasing a table or list cell drops
 * one node reference, and the last drop deletes the node, whose destructor releases each value, so
 * freeing recurses through nested documents. The conversions read a cell as a number, truth value,
 * text or bytes without changing it.
 */
#include "util/tagged_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/message_box.h"
#include "util/base64.h"
#include "util/json_writer.h"
#include "util/number_text.h"
#include "util/text_helpers.h"
#include "util/text_number_chain.h"

namespace tolvane {

namespace {

// When non-null, Allocate takes each new cell block from this function instead of malloc.
CellAllocator g_cellAllocator = nullptr;

uint8_t* BlockOf(TaggedValue* value) {
    return reinterpret_cast<uint8_t*>(value) - 1;
}
const uint8_t* BlockOf(const TaggedValue* value) {
    return reinterpret_cast<const uint8_t*>(value) - 1;
}

// memcpy reads the value byte by byte, because the payload starts one byte after the tag and has
// no alignment.
template <class T>
T LoadPayload(const TaggedValue* value, size_t offset = 0) {
    T v;
    std::memcpy(&v, TaggedValue::Payload(value) + offset, sizeof v);
    return v;
}

// Allocates exactly sizeof v payload bytes and copies v in; a failed allocation returns null with
// nothing written.
template <class T>
TaggedValue* NewFixed(uint8_t tag, T v) {
    TaggedValue* cell = TaggedValue::Allocate(tag, sizeof v);
    if (cell) std::memcpy(TaggedValue::Payload(cell), &v, sizeof v);
    return cell;
}

// The text-to-number chain: plain decimal, then the expression evaluator, then a size with
// unit, then the fallback parse of the unchanged text.
struct ChainResult {
    enum Kind { Plain, Expression, Size, Fallback } kind;
    double expression = 0.0;
    int64_t size = 0;
};

// Stops at the first step that accepts the text: a plain decimal returns at once, then an
// expression is tried, then a size, and when neither matches the kind stays Fallback. The caller
// reads both Plain and Fallback with Parse.
ChainResult RunTextChain(const std::u16string& text) {
    if (IsPlainDecimal(text)) return {ChainResult::Plain};
    ChainResult result{ChainResult::Fallback};
    if (TryEvaluateExpression(text, result.expression)) {
        result.kind = ChainResult::Expression;
    } else if (TryParseSizeWithUnit(text, result.size)) {
        result.kind = ChainResult::Size;
    }
    return result;
}

// How one number type reads a cell: the integer kinds and sizes through Integer, a double cell
// through Real, a calculated text through Calculated, any other text through Parse.
struct ReadAsInt32 {
    // Keeps the low 32 bits: pointer 0x1'0000'0005 reads as 5, and the size of "5GB" (5368709120)
    // as 1073741824.
    static int32_t Integer(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    static int32_t Real(double v) { return DoubleToInt32(v); }
    static int32_t Calculated(double v) { return DoubleToInt32(std::trunc(v)); }
    static int32_t Parse(const std::u16string& text) { return ParseSaturatingInt32(text); }
};
struct ReadAsInt64 {
    static int64_t Integer(int64_t v) { return v; }
    static int64_t Real(double v) { return DoubleToInt64(v); }
    static int64_t Calculated(double v) { return DoubleToInt64(std::trunc(v)); }
    static int64_t Parse(const std::u16string& text) { return ParseSaturatingInt64(text); }
};
struct ReadAsDouble {
    static double Integer(int64_t v) { return static_cast<double>(v); }
    static double Real(double v) { return v; }
    static double Calculated(double v) { return v; }
    static double Parse(const std::u16string& text) { return ParseLeadingDouble(text); }
};

// The number a cell stands for, in the type that `As` reads; 0 for kinds without one.
template <class As>
auto CellNumber(const TaggedValue* value) -> decltype(As::Integer(0)) {
    // Null cells, bytes, tables, lists and a null pointer (tag kTagNone) have no number and fall
    // to the default 0.
    switch (TaggedValue::Tag(value)) {
        case kTagBool:
            // Only the first payload byte is read, as a signed byte; NewBool leaves 1 or 0 there.
            return As::Integer(static_cast<int8_t>(*TaggedValue::Payload(value)));
        case kTagInt32:
            return As::Integer(TaggedValue::Int32Of(value));
        case kTagPointer:
        case kTagInt64:
            return As::Integer(TaggedValue::Int64Of(value));
        case kTagDouble:
            return As::Real(TaggedValue::DoubleOf(value));
        case kTagText: {
            // The text is copied out and run through the chain; a size result counts as an
            // integer, so "2KB" reads as 2048 in every type.
            const std::u16string text = TaggedValue::TextOf(value);
            const ChainResult chain = RunTextChain(text);
            switch (chain.kind) {
                case ChainResult::Expression:
                    return As::Calculated(chain.expression);
                case ChainResult::Size:
                    return As::Integer(chain.size);
                default:
                    return As::Parse(text);
            }
        }
        default:
            return 0;
    }
}

}  // namespace

CellAllocator SetCellAllocatorForTesting(CellAllocator allocator) {
    // Swaps in the new allocator and hands back the old one so a test can restore it.
    CellAllocator previous = g_cellAllocator;
    g_cellAllocator = allocator;
    return previous;
}

// --- Nodes ---

TableNode::~TableNode() {
    // Runs when the last reference is dropped; each value still in the map is released, recursing
    // into nested nodes.
    ClearTableNode(this);
}
ListNode::~ListNode() {
    ClearListNode(this);
}

void ReleaseNode(TableNode* node) {
    // Null is ignored; the node is deleted only when DropRef reports the last reference.
    if (node && node->DropRef()) delete node;
}
void ReleaseNode(ListNode* node) {
    if (node && node->DropRef()) delete node;
}

int32_t ClearTableNode(TableNode* node) {
    if (!node) return 0;
    // Detach the map first so that a value's release can never see a half-cleared node.
    TableNode::Map entries;
    entries.swap(node->entries);
    // Each value goes through 释放指针, so nested tables and lists each lose one reference.
    for (auto& [key, value] : entries)
        指针处理::释放指针(value);
    return 1;
}

int32_t ClearListNode(ListNode* node) {
    if (!node) return 0;
    std::vector<TaggedValue*> items;
    // As in ClearTableNode, the items are moved out before any is released, so the node is already
    // empty during the releases.
    items.swap(node->items);
    for (TaggedValue* item : items)
        指针处理::释放指针(item);
    return 1;
}

// --- Cells ---

uint8_t TaggedValue::Tag(const TaggedValue* value) {
    return value ? *BlockOf(value) : kTagNone;
}

TaggedValue* TaggedValue::Allocate(uint8_t tag, size_t payloadSize) {
    // One extra byte holds the tag: a four-byte payload takes a five-byte block.
    void* block = g_cellAllocator ? g_cellAllocator(payloadSize + 1) : std::malloc(payloadSize + 1);
    if (!block) return nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(block);
    bytes[0] = tag;
    return reinterpret_cast<TaggedValue*>(bytes + 1);
}

void TaggedValue::FreeBlock(TaggedValue* value) {
    if (value) std::free(BlockOf(value));
}

TaggedValue* TaggedValue::NewNull() {
    return Allocate(kTagNull, 0);
}
TaggedValue* TaggedValue::NewBool(bool value) {
    // The truth value is stored as a four-byte int32 1 or 0, which Int32Of and WriteInt32 expect;
    // its first byte alone is also 1 or 0.
    return NewFixed<int32_t>(kTagBool, value ? 1 : 0);
}
TaggedValue* TaggedValue::NewInt32(int32_t value) {
    return NewFixed(kTagInt32, value);
}
TaggedValue* TaggedValue::NewPointer(int64_t value) {
    return NewFixed(kTagPointer, value);
}
TaggedValue* TaggedValue::NewDouble(double value) {
    return NewFixed(kTagDouble, value);
}
TaggedValue* TaggedValue::NewInt64(int64_t value) {
    return NewFixed(kTagInt64, value);
}

TaggedValue* TaggedValue::NewText(std::u16string_view text) {
    // Each unit takes two bytes, low byte first, plus a two-byte NUL: "ab" needs 6 payload bytes,
    // 'a', 0, 'b', 0, 0, 0.
    TaggedValue* cell = Allocate(kTagText, 2 * (text.size() + 1));
    if (!cell) return nullptr;
    uint8_t* p = Payload(cell);
    for (char16_t unit : text) {
        *p++ = static_cast<uint8_t>(unit);
        *p++ = static_cast<uint8_t>(unit >> 8);
    }
    p[0] = p[1] = 0;
    return cell;
}

TaggedValue* TaggedValue::NewBytes(const uint8_t* bytes, size_t count) {
    // The count is stored as an int32, so larger inputs are refused with null.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    TaggedValue* cell = Allocate(kTagBytes, 4 + count);
    if (!cell) return nullptr;
    const int32_t n = static_cast<int32_t>(count);
    std::memcpy(Payload(cell), &n, 4);
    // With a count of 0 the source is never read, so bytes may then be null.
    if (count) std::memcpy(Payload(cell) + 4, bytes, count);
    return cell;
}

TaggedValue* TaggedValue::NewTable(TableNode* node) {
    TaggedValue* cell = NewFixed(kTagTable, node);
    // The reference handed in is released on failure, so the caller owns nothing either way.
    if (!cell) ReleaseNode(node);
    return cell;
}

TaggedValue* TaggedValue::NewList(ListNode* node) {
    TaggedValue* cell = NewFixed(kTagList, node);
    if (!cell) ReleaseNode(node);
    return cell;
}

int32_t TaggedValue::Int32Of(const TaggedValue* value) {
    return LoadPayload<int32_t>(value);
}
int64_t TaggedValue::Int64Of(const TaggedValue* value) {
    return LoadPayload<int64_t>(value);
}
double TaggedValue::DoubleOf(const TaggedValue* value) {
    return LoadPayload<double>(value);
}
TableNode* TaggedValue::TableOf(const TaggedValue* value) {
    return LoadPayload<TableNode*>(value);
}
ListNode* TaggedValue::ListOf(const TaggedValue* value) {
    return LoadPayload<ListNode*>(value);
}

std::u16string TaggedValue::TextOf(const TaggedValue* value) {
    std::u16string text;
    // Reads unit pairs until the first zero unit, because the cell stores no length.
    for (const uint8_t* p = Payload(value);; p += 2) {
        const char16_t unit = static_cast<char16_t>(p[0] | (p[1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

ByteBuffer TaggedValue::BytesOf(const TaggedValue* value) {
    const int32_t n = LoadPayload<int32_t>(value);
    const uint8_t* p = Payload(value) + 4;
    return n > 0 ? ByteBuffer(p, p + n) : ByteBuffer();
}

void TaggedValue::WriteInt32(TaggedValue* value, int32_t v) {
    std::memcpy(Payload(value), &v, 4);
}
void TaggedValue::WriteInt64(TaggedValue* value, int64_t v) {
    std::memcpy(Payload(value), &v, 8);
}
void TaggedValue::WriteDouble(TaggedValue* value, double v) {
    std::memcpy(Payload(value), &v, 8);
}

void 指针处理::释放指针(TaggedValue* value) {
    if (!value) return;
    const uint8_t tag = TaggedValue::Tag(value);
    if (tag == kTagTable) {
        // The node's values are freed with its last reference (a view may still hold one).
        ReleaseNode(TaggedValue::TableOf(value));
    } else if (tag == kTagList) {
        ReleaseNode(TaggedValue::ListOf(value));
    } else if (tag > kTagList) {
        ShowMessageBox(u"有内存没有释放!",
                       u"<util/tagged_value.cpp>, 82, Brask模块.键值列表.指针处理, 释放指针",
                       MessageIcon::None, MessageButtons::Ok);
        return;
    }
    // Fixed kinds, text, bytes and null own nothing else, so freeing the block is all that is
    // left; a node is deleted only if that was its last reference.
    TaggedValue::FreeBlock(value);
}

// --- Conversions ---

int32_t TaggedValue::ToInteger(const TaggedValue* value) {
    return CellNumber<ReadAsInt32>(value);
}

int64_t TaggedValue::ToInt64(const TaggedValue* value) {
    return CellNumber<ReadAsInt64>(value);
}

int64_t TaggedValue::ToInt64Plain(const TaggedValue* value) {
    // A text skips the expression and size steps and is not evaluated as an expression or a size
    // here.
    if (Tag(value) == kTagText) return ParseSaturatingInt64(TextOf(value));
    return ToInt64(value);
}

double TaggedValue::ToDouble(const TaggedValue* value) {
    return CellNumber<ReadAsDouble>(value);
}

int32_t TaggedValue::ToBool(const TaggedValue* value) {
    // For numbers only an exact 1 counts as true: an int32 2 or a double 0.999 gives 0, while a
    // bool cell returns its stored int32.
    switch (Tag(value)) {
        case kTagBool:
            return Int32Of(value);
        case kTagInt32:
            return Int32Of(value) == 1 ? 1 : 0;
        case kTagPointer:
        case kTagInt64:
            return Int64Of(value) == 1 ? 1 : 0;
        case kTagDouble:
            return DoubleOf(value) == 1.0 ? 1 : 0;
        case kTagText:
            return TextToBool(TextOf(value));
        default:
            return 0;
    }
}

int32_t TaggedValue::ToText(std::u16string& out, const TaggedValue* value) {
    // Cleared first, so a null pointer or unknown tag leaves out empty rather than stale.
    out.clear();
    switch (Tag(value)) {
        case kTagNull:
            return 1;
        case kTagBool:
            out = *Payload(value) ? u"true" : u"false";
            return 1;
        case kTagInt32:
        case kTagPointer:
        case kTagInt64: {
            const int64_t v = Tag(value) == kTagInt32 ? Int32Of(value) : Int64Of(value);
            out = DecimalText(v);
            return 1;
        }
        case kTagDouble:
            out = DoubleCellText(DoubleOf(value));
            return 1;
        case kTagText:
            out = TextOf(value);
            return 1;
        case kTagBytes: {
            const int32_t n = Int32Of(value);
            // Base64 of the stored count of bytes that follow the 4-byte count.
            out = Base64Encode(Payload(value) + 4, n);
            return 1;
        }
        case kTagTable: {
            JsonWriter writer;
            // A table or list becomes its JSON text; for example, a table holding a = 1 gives
            // {"a": 1}.
            WriteJsonTable(writer, kJsonUtf16, out, TableOf(value), -1);
            return 1;
        }
        case kTagList: {
            JsonWriter writer;
            WriteJsonList(writer, kJsonUtf16, out, ListOf(value), -1);
            return 1;
        }
        default:
            return 0;
    }
}

std::u16string TaggedValue::ToText(const TaggedValue* value) {
    std::u16string text;
    ToText(text, value);
    return text;
}

ByteBuffer TaggedValue::ToBytes(const TaggedValue* value) {
    switch (Tag(value)) {
        case kTagBool:
            // The raw little-endian payload: 1 byte for a bool, 4 for an int32, 8 for the 8-byte
            // kinds; a bool cell's other three bytes are not included.
            return ByteBuffer(Payload(value), Payload(value) + 1);
        case kTagInt32:
            return ByteBuffer(Payload(value), Payload(value) + 4);
        case kTagPointer:
        case kTagDouble:
        case kTagInt64:
            return ByteBuffer(Payload(value), Payload(value) + 8);
        case kTagText:
            // A text is taken as Base64 and decoded, the reverse of ToText for a bytes cell.
            return Base64Decode(TextOf(value));
        case kTagBytes:
            return BytesOf(value);
        case kTagTable:
        case kTagList: {
            const std::u16string json = ToText(value);
            ByteBuffer bytes;
            bytes.reserve(json.size() * 2);
            for (char16_t unit : json) {
                bytes.push_back(static_cast<uint8_t>(unit));
                bytes.push_back(static_cast<uint8_t>(unit >> 8));
            }
            return bytes;
        }
        default:
            return {};
    }
}

int32_t TextToBool(std::u16string_view text) {
    text = TrimControlUnits(text);
    if (text == u"真") return 1;
    // A one-unit text is true only for "1"; past this point any length other than four is false.
    if (text.size() == 1) return text[0] == u'1' ? 1 : 0;
    if (text.size() != 4) return 0;
    static constexpr char16_t kTrue[] = u"true";
    for (size_t i = 0; i < 4; ++i) {
        // Each unit is compared after FoldAsciiCase: " TRUE " trims to TRUE and matches, while
        // "truth" has five units and was rejected above.
        if (FoldAsciiCase(text[i]) != kTrue[i]) return 0;
    }
    return 1;
}

}  // namespace tolvane
