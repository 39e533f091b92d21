// The KeyValueBinary image of a key-value document. All integers little-endian, texts UTF-16LE.
//
//   offset 0, 8 bytes: int64 total length of the image, these 8 bytes included (written as an
//                      int32 sign-extended to 64 bits; readers check only the low int32)
//   offset 8:          the root container
//
//   table container: kBinaryTableMarker, int32 entry count, then per entry in ascending key
//                    order: the key's units and a NUL unit, then the value
//   list container:  kBinaryListMarker, int32 item count, then each item's value
//   value:           the cell's tag byte, then: null nothing; bool/int32 int32; pointer, double,
//                    int64 8 bytes; text units and a NUL unit; bytes int32 count and the bytes;
//                    table/list a nested container (so 08 01 ... and 09 02 ...)
//
// Example: {"a": 1} is 16 00 00 00 00 00 00 00 | 01 | 01 00 00 00 | 61 00 00 00 | 02 | 01 00 00 00.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

inline constexpr size_t kBinaryHeaderSize = 8;    // the length field
inline constexpr size_t kBinaryMinimumSize = 13;  // header, marker and count of an empty root
inline constexpr uint8_t kBinaryTableMarker = 0x01;
inline constexpr uint8_t kBinaryListMarker = 0x02;
// Nesting deeper than this is refused by the decoder (and the JSON reader), so that a hostile
// image cannot exhaust the stack.
inline constexpr int kMaxDocumentDepth = 512;

}  // namespace tolvane
