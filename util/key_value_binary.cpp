/*
 * Encodes and decodes the KeyValueBinary image of table and list nodes, following the layout in
 * util/key_value_binary_format.h. Encoding appends to a ByteBuffer: EncodeBinaryValue writes a tag
 * byte and payload, and it recurses through EncodeBinaryTable and EncodeBinaryList for nested
 * containers, while EncodeImage reserves the 8-byte length field first and fills it in last.
 * Decoding runs the other way through DecodeTable, DecodeList and DecodeValue, which recurse with
 * a depth counter. Every read is checked against `length` in 64-bit arithmetic, and each decoded
 * cell goes to the node at once through StoreTableCell or AppendListCell, so a failure returns -1
 * with the earlier cells still owned by the tree.
 */
#include "util/key_value_binary.h"

#include <cstring>
#include <new>

#include "util/key_value_binary_format.h"

namespace tolvane {

namespace {

// resize + memcpy rather than insert: GCC 12 at -O3 reports a false overflow for the insert.
void PutBytes(ByteBuffer& buffer, const void* data, size_t size) {
    // Returning early for an empty copy means a null `data` with size zero is never passed to
    // memcpy.
    if (size == 0) return;
    const size_t at = buffer.size();
    buffer.resize(at + size);
    std::memcpy(buffer.data() + at, data, size);
}

template <class T>
void Put(ByteBuffer& buffer, T value) {
    // Writes the value's bytes in host order, so only a little-endian host matches the format's
    // byte order.
    PutBytes(buffer, &value, sizeof value);
}

void PutText(ByteBuffer& buffer, std::u16string_view text) {
    for (char16_t unit : text) {
        // Each UTF-16 unit goes out low byte first, and the pair 00 00 is then appended as the
        // terminating NUL unit.
        buffer.push_back(static_cast<uint8_t>(unit));
        buffer.push_back(static_cast<uint8_t>(unit >> 8));
    }
    buffer.push_back(0);
    buffer.push_back(0);
}

template <class T>
T Get(const uint8_t* buffer, int64_t offset) {
    T value;
    // memcpy allows unaligned offsets. There is no bounds check here, so every caller checks
    // `offset + sizeof(T) - 1 < length` first.
    std::memcpy(&value, buffer + offset, sizeof value);
    return value;
}

// Offset of the NUL unit of the text starting at `start`, or -1 when it does not lie wholly
// inside the buffer.
int64_t FindNulUnit(const uint8_t* buffer, int64_t length, int64_t start) {
    // The scan moves in steps of two from `start`, so only a NUL pair aligned to the text counts.
    // With start 13 and length 17 it checks bytes 13–14 and then 15–16, and `q + 1 < length` keeps
    // both bytes of each pair inside the buffer.
    for (int64_t q = start; q + 1 < length; q += 2) {
        if (buffer[q] == 0 && buffer[q + 1] == 0) return q;
    }
    return -1;
}

std::u16string TextAt(const uint8_t* buffer, int64_t start, int64_t nul) {
    std::u16string text;
    // `nul - start` is even, so half of it is the unit count.
    text.reserve(static_cast<size_t>((nul - start) / 2));
    for (int64_t q = start; q < nul; q += 2) {
        // Rebuilds each unit from its little-endian pair.
        text.push_back(static_cast<char16_t>(buffer[q] | (buffer[q + 1] << 8)));
    }
    return text;
}

int64_t DecodeTable(const uint8_t* buffer, int64_t length, TableNode& node, int64_t p, int depth);
int64_t DecodeList(const uint8_t* buffer, int64_t length, ListNode& node, int64_t p, int depth);

// Decodes the value whose tag byte is at `tagAt`; stores it through `store`. Returns the offset
// after the value, or -1. Sizes are checked in 64 bits so no offset can wrap.
template <class Store>
int64_t DecodeValue(const uint8_t* buffer, int64_t length, int64_t tagAt, int depth, Store store) {
    if (tagAt >= length) return -1;
    const uint8_t tag = buffer[tagAt];
    const int64_t payload = tagAt + 1;
    switch (tag) {
        case kTagNull:
            return store(TaggedValue::NewNull()) ? payload : -1;
        case kTagBool:
        case kTagInt32: {
            // The four payload bytes run from `payload` to `payload + 3`, and the last must lie
            // below `length`. For example, payload 18 needs length 22 or more.
            if (payload + 3 >= length) return -1;
            const int32_t v = Get<int32_t>(buffer, payload);
            TaggedValue* cell =
                tag == kTagBool ? TaggedValue::NewBool(v != 0) : TaggedValue::NewInt32(v);
            // A bool cell also receives the int32 exactly as read, so re-encoding copies back the
            // same four bytes.
            if (cell && tag == kTagBool) TaggedValue::WriteInt32(cell, v);
            return store(cell) ? payload + 4 : -1;
        }
        case kTagPointer:
        case kTagDouble:
        case kTagInt64: {
            if (payload + 7 >= length) return -1;
            // Pointer, double and int64 share one raw 8-byte cell whose tag alone tells them
            // apart.
            TaggedValue* cell = TaggedValue::Allocate(tag, 8);
            if (cell) std::memcpy(TaggedValue::Payload(cell), buffer + payload, 8);
            return store(cell) ? payload + 8 : -1;
        }
        case kTagText: {
            // Even an empty text needs two bytes for its NUL unit.
            if (payload + 1 >= length) return -1;
            const int64_t nul = FindNulUnit(buffer, length, payload);
            if (nul < 0) return -1;
            // The value ends after the NUL unit, two bytes past `nul`.
            return store(TaggedValue::NewText(TextAt(buffer, payload, nul))) ? nul + 2 : -1;
        }
        case kTagBytes: {
            if (payload + 3 >= length) return -1;
            // The int32 count is widened to 64 bits before the sum. A count of 0x7FFFFFFF at
            // payload 18 then gives a sum far past `length` instead of wrapping.
            const int64_t n = Get<int32_t>(buffer, payload);
            // The last byte, at `payload + 3 + n`, must lie inside the buffer. When n is 0 the
            // earlier check already covers the count field.
            if (n < 0 || payload + 3 + n >= length) return -1;
            const uint8_t* bytes = buffer + payload + 4;
            return store(TaggedValue::NewBytes(bytes, static_cast<size_t>(n))) ? payload + 4 + n
                                                                               : -1;
        }
        case kTagTable: {
            // The depth limit is checked before anything is allocated, so a deeply nested image
            // stops here rather than exhausting the stack.
            if (depth >= kMaxDocumentDepth) return -1;
            TableNode* child = new (std::nothrow) TableNode;
            if (!child) return -1;
            TaggedValue* cell = TaggedValue::NewTable(child);
            // The cell is stored before the child is filled, so anything the child decodes is
            // already owned by the parent when a later failure returns -1.
            if (!store(cell)) return -1;
            return DecodeTable(buffer, length, *child, payload, depth + 1);
        }
        case kTagList: {
            if (depth >= kMaxDocumentDepth) return -1;
            ListNode* child = new (std::nothrow) ListNode;
            if (!child) return -1;
            TaggedValue* cell = TaggedValue::NewList(child);
            if (!store(cell)) return -1;
            return DecodeList(buffer, length, *child, payload, depth + 1);
        }
        default:
            // Only the tag byte is consumed, and the next byte is read as the following key or
            // item.
            return payload;  // unknown kinds are skipped: nothing stored
    }
}

int64_t DecodeTable(const uint8_t* buffer, int64_t length, TableNode& node, int64_t p, int depth) {
    // Also rejects a negative start position or a byte other than the table marker.
    if (p < 0 || p >= length || buffer[p] != kBinaryTableMarker) return -1;
    // The int32 count occupies bytes p+1 to p+4.
    if (p + 4 >= length) return -1;
    const int32_t count = Get<int32_t>(buffer, p + 1);
    if (count < 0) return -1;
    p += 5;
    for (int32_t i = 0; i < count; ++i) {
        // Each key needs at least its two-byte NUL unit.
        if (p + 1 >= length) return -1;
        const int64_t nul = FindNulUnit(buffer, length, p);
        if (nul < 0) return -1;
        const std::u16string key = TextAt(buffer, p, nul);
        // A repeated key replaces the value stored earlier, because StoreTableCell frees the old
        // cell.
        p = DecodeValue(buffer, length, nul + 2, depth,
                        [&](TaggedValue* cell) { return StoreTableCell(node, key, cell); });
        if (p < 0) return -1;
    }
    return p;
}

int64_t DecodeList(const uint8_t* buffer, int64_t length, ListNode& node, int64_t p, int depth) {
    if (p < 0 || p >= length || buffer[p] != kBinaryListMarker) return -1;
    if (p + 4 >= length) return -1;
    const int32_t count = Get<int32_t>(buffer, p + 1);
    if (count < 0) return -1;
    p += 5;
    // Every item takes at least one byte, so the remaining bytes bound what may be reserved.
    const int64_t room = std::min<int64_t>(count, length - p);
    node.growStep = static_cast<size_t>(room);
    // The reservation is added to the current size, because a list loaded with `keep` already
    // holds items.
    node.items.reserve(node.items.size() + static_cast<size_t>(room));
    for (int32_t i = 0; i < count; ++i) {
        // Every item needs at least its tag byte.
        if (p >= length) return -1;
        p = DecodeValue(buffer, length, p, depth,
                        [&](TaggedValue* cell) { return AppendListCell(node, cell); });
        if (p < 0) return -1;
    }
    return p;
}

}  // namespace

bool StoreTableCell(TableNode& node, std::u16string_view key, TaggedValue* cell) {
    // A null cell comes from a failed allocation upstream and counts as failure.
    if (!cell) return false;
    try {
        auto it = node.entries.find(key);
        if (it == node.entries.end()) {
            // The key is copied only when it is new, and the map then owns the cell.
            node.entries.emplace(std::u16string(key), cell);
        } else {
            TaggedValue* old = it->second;
            // The new cell is installed before the old one is released, so the entry never points
            // at a freed cell.
            it->second = cell;
            指针处理::释放指针(old);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // If storing throws bad_alloc, the cell is released here, so the caller has given up the
        // cell in every outcome.
        指针处理::释放指针(cell);
        return false;
    }
}

bool AppendListCell(ListNode& node, TaggedValue* cell) {
    if (!cell) return false;
    try {
        // A successful push_back transfers ownership of the cell to `items`.
        node.items.push_back(cell);
        return true;
    } catch (const std::bad_alloc&) {
        指针处理::释放指针(cell);
        return false;
    }
}

void EncodeBinaryValue(ByteBuffer& buffer, const TaggedValue* value) {
    const uint8_t tag = TaggedValue::Tag(value);
    switch (tag) {
        case kTagBool:
        case kTagInt32:
            buffer.push_back(tag);
            // The payload bytes are copied raw, so the output keeps whatever int32 the cell holds.
            PutBytes(buffer, TaggedValue::Payload(value), 4);
            return;
        case kTagPointer:
        case kTagDouble:
        case kTagInt64:
            buffer.push_back(tag);
            PutBytes(buffer, TaggedValue::Payload(value), 8);
            return;
        case kTagText: {
            // The payload is already UTF-16LE with its NUL unit: copy it as it stands.
            buffer.push_back(tag);
            const uint8_t* payload = TaggedValue::Payload(value);
            size_t size = 0;
            // Steps through aligned unit pairs until the NUL pair is found, then copies the NUL
            // pair too.
            while (payload[size] != 0 || payload[size + 1] != 0)
                size += 2;
            PutBytes(buffer, payload, size + 2);
            return;
        }
        case kTagBytes: {
            buffer.push_back(tag);
            // A negative stored count is written as 0, with no bytes after it.
            const int32_t n = std::max(TaggedValue::Int32Of(value), 0);
            Put(buffer, n);
            // The data starts after the cell's own 4-byte count.
            PutBytes(buffer, TaggedValue::Payload(value) + 4, static_cast<size_t>(n));
            return;
        }
        case kTagTable:
            buffer.push_back(tag);
            EncodeBinaryTable(buffer, TaggedValue::TableOf(value));
            return;
        case kTagList:
            buffer.push_back(tag);
            EncodeBinaryList(buffer, TaggedValue::ListOf(value));
            return;
        default:
            buffer.push_back(kTagNull);
            return;  // null, or a key without a cell
    }
}

void EncodeBinaryTable(ByteBuffer& buffer, const TableNode* node) {
    buffer.push_back(kBinaryTableMarker);
    // A null node is written as an empty container: its marker and a zero count.
    Put<int32_t>(buffer, node ? static_cast<int32_t>(node->entries.size()) : 0);
    if (!node) return;
    // The entries are written in the order the map holds them, so equal tables give identical
    // images whatever order the keys were inserted in.
    for (const auto& [key, value] : node->entries) {
        PutText(buffer, key);
        EncodeBinaryValue(buffer, value);
    }
}

void EncodeBinaryList(ByteBuffer& buffer, const ListNode* node) {
    buffer.push_back(kBinaryListMarker);
    Put<int32_t>(buffer, node ? static_cast<int32_t>(node->items.size()) : 0);
    if (!node) return;
    for (const TaggedValue* item : node->items)
        EncodeBinaryValue(buffer, item);
}

template <class Node, class Encode>
static ByteBuffer EncodeImage(const Node* node, Encode encode) {
    ByteBuffer image;
    // An 8-byte placeholder is written first, and it is overwritten once the total size is known.
    Put<int64_t>(image, 0);
    encode(image, node);
    const int64_t length = static_cast<int32_t>(image.size());  // int32, sign-extended
    // Example: an empty table is 8 + 1 + 4 = 13 bytes, so the image starts with 0D 00 00 00 00 00
    // 00 00.
    std::memcpy(image.data(), &length, sizeof length);
    return image;
}

ByteBuffer EncodeBinaryImage(const TableNode* node) {
    return EncodeImage(node, EncodeBinaryTable);
}
ByteBuffer EncodeBinaryImage(const ListNode* node) {
    return EncodeImage(node, EncodeBinaryList);
}

int64_t DecodeBinaryTable(const uint8_t* buffer, int64_t length, TableNode& node,
                          int64_t position) {
    // Decoding starts at depth 0, and each nested container adds one.
    return DecodeTable(buffer, length, node, position, 0);
}

int64_t DecodeBinaryList(const uint8_t* buffer, int64_t length, ListNode& node, int64_t position) {
    return DecodeList(buffer, length, node, position, 0);
}

bool BinaryImageHeaderValid(const ByteBuffer& image) {
    // Anything shorter than the 13 bytes of an empty root is refused, so a 12-byte image fails
    // here.
    if (image.size() < kBinaryMinimumSize) return false;
    int32_t length;
    // Only the low int32 of the length field is read, and the upper four bytes are ignored.
    std::memcpy(&length, image.data(), sizeof length);
    return static_cast<int64_t>(length) == static_cast<int64_t>(image.size());
}

}  // namespace tolvane
