// Field types and field definitions of a MemTable.
//
// A field's type code decides how many bytes it occupies in a record and what those bytes hold
// (numbers inline, texts and byte strings as references to blocks of their own, fixed-length
// texts inline). Codes outside 1-10 are not field types; a definition read from a file may still
// carry one, and the table treats such a field as "other". Plain values: no locking.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// The FieldType codes (one byte in a FieldDef and in the file form).
inline constexpr uint8_t FieldTypeInt8 = 1;       // signed 8-bit integer
inline constexpr uint8_t FieldTypeInt16 = 2;      // signed 16-bit integer, little-endian
inline constexpr uint8_t FieldTypeInt32 = 3;      // signed 32-bit integer, little-endian
inline constexpr uint8_t FieldTypeBool = 4;       // one byte, 1 is true
inline constexpr uint8_t FieldTypeInt64 = 5;      // signed 64-bit integer, little-endian
inline constexpr uint8_t FieldTypeDouble = 6;     // IEEE-754 double, little-endian
inline constexpr uint8_t FieldTypeText = 7;       // reference to UTF-16 units + NUL unit, or null
inline constexpr uint8_t FieldTypeUtf8Text = 8;   // reference to UTF-8 bytes + NUL byte, or null
inline constexpr uint8_t FieldTypeFixedText = 9;  // 2 x length + 2 bytes of UTF-16 inline
inline constexpr uint8_t FieldTypeBytes = 10;     // reference to int32 count + bytes, or null

// Size of a stored reference (one machine pointer).
inline constexpr int32_t kReferenceSize = 8;
static_assert(sizeof(void*) == kReferenceSize, "records hold 8-byte references");

// Bytes a field of `type` occupies in a record, for every type except FieldTypeFixedText (whose
// size depends on its length); 0 for a code that is not a field type.
constexpr int32_t FixedFieldSize(uint8_t type) {
    switch (type) {
        case FieldTypeInt8:
        case FieldTypeBool:
            return 1;
        case FieldTypeInt16:
            return 2;
        case FieldTypeInt32:
            return 4;
        case FieldTypeInt64:
        case FieldTypeDouble:
        case FieldTypeText:
        case FieldTypeUtf8Text:
        case FieldTypeBytes:
            return 8;
        default:
            return 0;
    }
}

constexpr bool IsKnownFieldType(uint8_t type) {
    return type >= 1 && type <= 10;
}

// Types whose field can keep a character index.
constexpr bool IsTextFieldType(uint8_t type) {
    return type == FieldTypeText || type == FieldTypeUtf8Text || type == FieldTypeFixedText;
}

// One field of a schema, in the member order of its stream image.
struct FieldDef {
    std::u16string name;  // compared exactly, code unit by code unit
    uint8_t type = 0;     // FieldType code
    int32_t size = 0;     // bytes in a record
    int32_t offset = 0;   // byte offset inside a record
    int32_t indexed = 0;  // non-zero: the field keeps a CharIndex (types 7, 8, 9 only)

    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

}  // namespace tolvane
