// Storing a whole record from a key-value table keyed by field names.
#include "tabledb/mem_table.h"
#include "util/key_value_document.h"
#include "util/tagged_value.h"

namespace tolvane {

// Works in two passes: first every key, in GetKeys order, is resolved to a field index, so an
// unknown name refuses the call before any cell changes; then each value is converted by its
// field's type and handed to SetValue, so a failure there leaves the earlier stores in place.
int32_t MemTable::SetRecordFromList(int32_t id, const KeyValueTable& values,
                                    std::u16string* error) {
    // Only the slot range is checked here; an id inside the range passes whether or not its slot
    // holds a record.
    if (id < 0 || id >= SlotCount()) {
        if (error) *error = u"ID不存在!";
        return 0;
    }
    std::vector<std::u16string> keys;
    values.GetKeys(keys);
    // Every key must name a field before anything is stored.
    std::vector<int32_t> fields;
    fields.reserve(keys.size());
    for (const std::u16string& key : keys) {
        const int32_t field = FindField(key);
        if (field < 0) {
            if (error) *error = u"数据库中,并不存在字段: [" + key + u"] 不存在!";
            return 0;
        }
        fields.push_back(field);
    }

    for (size_t k = 0; k < keys.size(); ++k) {
        const std::u16string& key = keys[k];
        const int32_t field = fields[k];
        // The index is in range because FindField returned it in the first pass.
        switch (fields_[field].type) {
            case FieldTypeText:
            case FieldTypeUtf8Text:
            case FieldTypeFixedText: {
                std::u16string text;
                if (!TaggedValue::ToText(text, values.GetValue(key))) {
                    if (error) *error = u"获取字段: [" + key + u"] 内容失败!";
                    return 0;
                }
                // Text stores report nothing: a refusal ends the call with the error text as it
                // was.
                if (!SetValue(id, field, text)) return 0;
                break;
            }
            case FieldTypeBytes: {
                ByteBuffer bytes = values.GetBytes(key);
                // A byte string longer than INT32_MAX cannot be passed as an int32 length, so it
                // is refused without a message.
                if (bytes.size() > static_cast<size_t>(INT32_MAX)) return 0;
                if (!SetValue(id, field, bytes.data(), static_cast<int32_t>(bytes.size()), error)) {
                    return 0;
                }
                break;
            }
            case FieldTypeBool: {
                const uint8_t value = values.GetBool(key) ? 1 : 0;
                if (!SetValue(id, field, &value, 1, error)) return 0;
                break;
            }
            case FieldTypeInt8: {
                // The cast keeps only the low byte: an int of 300 is stored as 44, one of -1 as
                // -1.
                const int8_t value = static_cast<int8_t>(values.GetInt(key));
                if (!SetValue(id, field, &value, 1, error)) return 0;
                break;
            }
            case FieldTypeInt16: {
                // Same narrowing to 16 bits: 70000 is stored as 4464.
                const int16_t value = static_cast<int16_t>(values.GetInt(key));
                if (!SetValue(id, field, &value, 2, error)) return 0;
                break;
            }
            case FieldTypeInt32: {
                const int32_t value = values.GetInt(key);
                if (!SetValue(id, field, &value, 4, error)) return 0;
                break;
            }
            case FieldTypeInt64: {
                const int64_t value = values.GetInt64(key);
                if (!SetValue(id, field, &value, 8, error)) return 0;
                break;
            }
            case FieldTypeDouble: {
                // The value is read raw and converted by TaggedValue rather than through a typed
                // getter of the table.
                const double value = TaggedValue::ToDouble(values.GetValue(key));
                if (!SetValue(id, field, &value, 8, error)) return 0;
                break;
            }
            default:  // fields of unknown types take no values
                break;
        }
    }
    // Also 1 for an empty list, or when every key names a field of an unknown type.
    return 1;
}

}  // namespace tolvane
