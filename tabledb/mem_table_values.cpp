// The getters of MemTable: a field's bytes read as int64, int32, double or text, whatever its
// type, by the conversion rules of value_convert.h.
#include "platform/text_codec.h"
#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"
#include "tabledb/value_convert.h"

namespace tolvane {

using namespace record_bytes;

namespace {

// The text a text-type field holds (types 7, 8, 9); empty for null references. `utf8` is the
// stored text of a type-8 field.
std::u16string StoredText(const FieldDef& def, const uint8_t* at, const char* utf8) {
    // A type-7 cell points to a NUL-terminated UTF-16 string; a type-8 text arrives as its UTF-8
    // form and is converted; a fixed text is read inline within def.size bytes. Bytes and number
    // types fall to the default and give empty text.
    switch (def.type) {
        case FieldTypeText: {
            auto* text = static_cast<const char16_t*>(LoadRef(at));
            return text ? std::u16string(text) : std::u16string();
        }
        case FieldTypeUtf8Text:
            return utf8 ? Utf8ToUtf16Lossless(utf8) : std::u16string();
        case FieldTypeFixedText:
            return LoadInlineText(at, def.size);
        default:
            return {};
    }
}

// Integer types (1-5) as int64; the bool byte reads signed, like an int8.
int64_t StoredInteger(uint8_t type, const uint8_t* at) {
    switch (type) {
        case FieldTypeInt8:
        case FieldTypeBool:
            return Load<int8_t>(at);
        case FieldTypeInt16:
            return Load<int16_t>(at);
        case FieldTypeInt32:
            return Load<int32_t>(at);
        case FieldTypeInt64:
            return Load<int64_t>(at);
        default:
            return 0;
    }
}

bool IsIntegerType(uint8_t type) {
    return type >= FieldTypeInt8 && type <= FieldTypeInt64;
}

}  // namespace

// Every getter takes the cell through ValueBytes and returns the zero value when it gives null,
// which the tests show for bad ids and fields. fields_[field] is read only after that check.
int64_t MemTable::GetInt64(int32_t id, int32_t field) const {
    uint64_t scratch = 0;
    const uint8_t* at = ValueBytes(field, GetFieldPointer(id, field), scratch);
    if (!at) return 0;
    const FieldDef& def = fields_[field];
    if (IsIntegerType(def.type)) return StoredInteger(def.type, at);
    // A double is converted by DoubleToInt64; the tests show truncation toward zero and the int64
    // minimum for NaN or out-of-range values.
    if (def.type == FieldTypeDouble) return DoubleToInt64(Load<double>(at));
    // Text fields are parsed from their text. GetUtf8 is passed for every text type, but
    // StoredText uses it only for type 8.
    if (IsTextFieldType(def.type)) return ParseInt64Text(StoredText(def, at, GetUtf8(id, field)));
    return 0;
}

int32_t MemTable::GetInt32(int32_t id, int32_t field) const {
    uint64_t scratch = 0;
    const uint8_t* at = ValueBytes(field, GetFieldPointer(id, field), scratch);
    if (!at) return 0;
    const FieldDef& def = fields_[field];
    // An int64 gives its low 32 bits.
    if (IsIntegerType(def.type)) return static_cast<int32_t>(StoredInteger(def.type, at));
    if (def.type == FieldTypeDouble) return DoubleToInt32(Load<double>(at));
    if (IsTextFieldType(def.type)) return ParseInt32Text(StoredText(def, at, GetUtf8(id, field)));
    return 0;
}

double MemTable::GetDouble(int32_t id, int32_t field) const {
    uint64_t scratch = 0;
    const uint8_t* at = ValueBytes(field, GetFieldPointer(id, field), scratch);
    if (!at) return 0.0;
    const FieldDef& def = fields_[field];
    // Every integer type, bool included, goes through the same int64 load before widening to
    // double.
    if (IsIntegerType(def.type)) return static_cast<double>(StoredInteger(def.type, at));
    if (def.type == FieldTypeDouble) return Load<double>(at);
    if (IsTextFieldType(def.type)) return ParseDoubleText(StoredText(def, at, GetUtf8(id, field)));
    return 0.0;
}

std::u16string MemTable::GetText(int32_t id, int32_t field) const {
    uint64_t scratch = 0;
    const uint8_t* at = ValueBytes(field, GetFieldPointer(id, field), scratch);
    if (!at) return {};
    const FieldDef& def = fields_[field];
    // Bool is tested before the integer branch, which would otherwise print it as a number; only
    // the byte 1 is "true", and 0, 2 and 0xFF all print "false".
    if (def.type == FieldTypeBool) return at[0] == 1 ? u"true" : u"false";
    if (IsIntegerType(def.type)) return Int64ToText(StoredInteger(def.type, at));
    if (def.type == FieldTypeDouble) return DoubleToText(Load<double>(at));
    // Text types return their stored text, and a bytes field gets empty text from StoredText's
    // default.
    return StoredText(def, at, GetUtf8(id, field));
}

}  // namespace tolvane
