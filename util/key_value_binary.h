// Encoder and decoder of the KeyValueBinary image (layout in util/key_value_binary_format.h).
// The decoder never reads outside its buffer: a truncated or damaged image ends the decode with
// -1, keeping what was already stored. Pure functions on caller-owned data; not thread-safe per
// document.
#pragma once

#include <cstdint>

#include "util/tagged_value.h"

namespace tolvane {

void EncodeBinaryValue(ByteBuffer& buffer, const TaggedValue* value);
void EncodeBinaryTable(ByteBuffer& buffer, const TableNode* node);
void EncodeBinaryList(ByteBuffer& buffer, const ListNode* node);
// The whole image of a root: length field, then the container.
ByteBuffer EncodeBinaryImage(const TableNode* node);
ByteBuffer EncodeBinaryImage(const ListNode* node);

// Decode the container starting at `position` into the node; the position after it, or -1.
int64_t DecodeBinaryTable(const uint8_t* buffer, int64_t length, TableNode& node, int64_t position);
int64_t DecodeBinaryList(const uint8_t* buffer, int64_t length, ListNode& node, int64_t position);

// True when the image is long enough and its length field (low int32) equals its length.
bool BinaryImageHeaderValid(const ByteBuffer& image);

// Node edits shared by the decoder and the documents. StoreTableCell puts `cell` under the key,
// freeing the old value; AppendListCell appends it. Both take over the cell; false (and the
// cell freed) when memory runs out.
bool StoreTableCell(TableNode& node, std::u16string_view key, TaggedValue* cell);
bool AppendListCell(ListNode& node, TaggedValue* cell);

}  // namespace tolvane
