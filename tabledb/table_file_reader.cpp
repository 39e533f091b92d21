// Reading the table file form from a file's bytes (the class 序列化).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/message_box.h"
#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"
#include "tabledb/table_file.h"
#include "tabledb/table_file_format.h"
#include "tabledb/text_units.h"
#include "util/number_text.h"

namespace tolvane {

using namespace record_bytes;
using namespace table_file;

namespace {

// How much of the data section is read between two reports of the position reached.
constexpr int64_t kDoneReportStep = 8 << 20;

bool Fail(std::u16string* error, int32_t line, const char16_t* method) {
    if (error) *error = TableFileLocation(line, method);
    return false;
}

// A stored definition that this reader can lay out safely: its size matches its type, and the
// name count and image length agree.
bool ParseFieldImage(const uint8_t* image, int32_t length, FieldDef& def) {
    if (length < kFieldDefFixedBytes) return false;
    int32_t nameBytes = Load<int32_t>(image);
    if (nameBytes < 2 || nameBytes % 2 != 0 || nameBytes != length - kFieldDefFixedBytes) {
        return false;
    }
    def.name = LoadInlineText(image + 4, nameBytes);
    const uint8_t* rest = image + 4 + nameBytes;
    def.type = rest[0];
    def.size = Load<int32_t>(rest + 1);
    def.offset = Load<int32_t>(rest + 5);
    def.indexed = Load<int32_t>(rest + 9);
    if (def.type == FieldTypeFixedText) return def.size >= 4 && def.size % 2 == 0;
    if (IsKnownFieldType(def.type)) return def.size == FixedFieldSize(def.type);
    return def.size >= 0;
}

// Units of a NUL-terminated UTF-16 text at `pos`; false when its NUL unit is not wholly inside.
bool ReadNulText(const uint8_t* data, int64_t size, int64_t& pos, std::u16string& text) {
    int64_t end = pos;
    while (end + 2 <= size && (data[end] | data[end + 1]) != 0)
        end += 2;
    if (end + 2 > size) return false;
    // The units may sit at an odd position: copied as bytes.
    text.resize(static_cast<size_t>((end - pos) / 2));
    std::memcpy(text.data(), data + pos, static_cast<size_t>(end - pos));
    pos = end + 2;
    return true;
}

}  // namespace

std::u16string TableFileLocation(int32_t line, const char16_t* method) {
    return std::u16string(kLocationModule) + u", " + DecimalText(line) + u", " + kLocationClass +
           u", " + method;
}

int32_t 序列化::加载字段(const uint8_t* data, int64_t size, std::vector<FieldDef>& fields,
                         int64_t& end, std::u16string* error) {
    if (size <= 0) return Fail(error, kLineNoData, kMethodLoadFields);
    if (size < 4) return Fail(error, kLineFieldLengthMissing, kMethodLoadFields);
    const int32_t count = Load<int32_t>(data);
    int64_t pos = 4;
    int64_t recordSize = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (pos + 4 > size) return Fail(error, kLineFieldLengthMissing, kMethodLoadFields);
        const int32_t length = Load<int32_t>(data + pos);
        if (pos + 4 >= size || length < 0 || pos + 4 + length > size) {
            return Fail(error, kLineFieldImageBad, kMethodLoadFields);
        }
        FieldDef def;
        if (!ParseFieldImage(data + pos + 4, length, def)) {
            return Fail(error, kLineFieldImageBad, kMethodLoadFields);
        }
        // Field 0's offset is kept by the layout: anything but 0 would move every field out of
        // the record. A value larger than the whole file can never have been written into it.
        if (def.size > size) return Fail(error, kLineFieldImageBad, kMethodLoadFields);
        recordSize += def.size;
        if ((fields.empty() && def.offset != 0) || recordSize > INT32_MAX) {
            return Fail(error, kLineFieldImageBad, kMethodLoadFields);
        }
        fields.push_back(std::move(def));
        pos += 4 + length;
    }
    end = pos;
    return 1;
}

void 序列化::StoreUtf8Units(MemTable& table, int32_t id, int32_t field, const uint8_t* units,
                           size_t count) {
    if (table.charIndexes_[static_cast<size_t>(field)]) {
        // An indexed field takes the ordinary store, which feeds the index.
        std::u16string text(count, u'\0');
        std::memcpy(text.data(), units, 2 * count);
        table.SetValue(id, field, text);
        return;
    }
    table.StoreUtf8FromUnits(id, field, units, count);
}

bool 序列化::StoreNumber(MemTable& table, int32_t id, int32_t field, const uint8_t* bytes) {
    const FieldDef& def = table.fields_[static_cast<size_t>(field)];
    uint8_t* cell = table.Cell(id, field);
    if (!table.IsNarrow(field)) {
        std::memcpy(cell, bytes, static_cast<size_t>(def.size));
        return true;
    }
    uint32_t code = Load<uint32_t>(cell);
    if (!table.narrow_[static_cast<size_t>(field)]->Store(code, def.type, Load<uint64_t>(bytes)))
        return false;
    Store<uint32_t>(cell, code);
    return true;
}

// Reads one record's values at `pos` into record `id` (already live). With `store` false it only
// walks them (nothing is stored); either way a cut-off value fails with its location.
bool 序列化::ReadRecordValues(MemTable& table, const std::vector<FieldDef>& fields, int32_t id,
                              const uint8_t* data, int64_t size, int64_t& pos, bool store,
                              const std::function<bool()>& slotsCutOff, std::u16string* error) {
    std::u16string text;
    for (int32_t field = 0; field < static_cast<int32_t>(fields.size()); ++field) {
        const FieldDef& def = fields[field];
        switch (def.type) {
            case FieldTypeText:
                if (!ReadNulText(data, size, pos, text))
                    return Fail(error, kLineTextCutOff, kMethodLoadData);
                if (store) table.SetValue(id, field, text);
                break;
            case FieldTypeUtf8Text: {
                // Converted from the file's bytes straight into the name area.
                const size_t units = text_units::CountUnits(
                    data + pos, static_cast<size_t>((size - pos) / 2));
                const int64_t end = pos + 2 * static_cast<int64_t>(units);
                if (end + 2 > size) return Fail(error, kLineUtf8TextCutOff, kMethodLoadData);
                if (store) StoreUtf8Units(table, id, field, data + pos, units);
                pos = end + 2;
                break;
            }
            case FieldTypeFixedText:
                // The writer stores the whole inline area; the text ends at its first NUL.
                if (pos + def.size > size)
                    return Fail(error, kLineFixedTextCutOff, kMethodLoadData);
                if (store) table.SetValue(id, field, LoadInlineText(data + pos, def.size));
                pos += def.size;
                break;
            case FieldTypeBytes: {
                if (pos + 4 > size) return Fail(error, kLineByteCountCutOff, kMethodLoadData);
                const int32_t bytes = Load<int32_t>(data + pos);
                if (bytes < 0 || pos + 4 + bytes > size) {
                    return Fail(error, kLineBytesCutOff, kMethodLoadData);
                }
                if (store) table.SetValue(id, field, data + pos + 4, bytes);
                pos += 4 + bytes;
                break;
            }
            default:
                if (!IsKnownFieldType(def.type)) {
                    // One message for the whole file, not one per record.
                    ShowMessageBox(kMessageCaption, kUnknownType);
                    return Fail(error, kLineSlotsCutOff, kMethodLoadData);
                }
                if (pos + def.size > size) return slotsCutOff();
                // Without memory for a side entry the load fails like a cut-off slot.
                if (store && !StoreNumber(table, id, field, data + pos))
                    return Fail(error, kLineSlotsCutOff, kMethodLoadData);
                pos += def.size;
                break;
        }
    }
    return true;
}

int32_t 序列化::加载数据(MemTable& table, const uint8_t* data, int64_t size, int64_t start,
                         std::u16string* error, const std::function<void(int64_t)>& done) {
    if (start + 4 > size) return Fail(error, kLineNoDataSection, kMethodLoadData);
    const int32_t count = Load<int32_t>(data + start);
    int64_t pos = start + 4;
    // A count below zero was never written; a count beyond the file fails at its first missing
    // slot. An empty table is a count of 0 with nothing after it.
    if (count < 0) return Fail(error, kLineSlotsCount, kMethodLoadData);
    if (count == 0) return pos == size ? 1 : Fail(error, kLineTrailingBytes, kMethodLoadData);

    // The fewest bytes a record takes in the file. A record block is at most four times that,
    // so a record that fits the file cannot make a damaged size allocate beyond the file's size.
    int64_t leastRecordBytes = 0;
    for (const FieldDef& def : table.fields_) {
        leastRecordBytes += def.type == FieldTypeText || def.type == FieldTypeUtf8Text ? 2
                            : def.type == FieldTypeBytes                               ? 4
                                                                                       : def.size;
    }

    int32_t id = 0;
    std::function<bool()> slotsCutOff = [&]() {
        ShowMessageBox(kMessageCaption, DecimalText(pos) + u"___" + DecimalText(size) + u"__" +
                                            DecimalText(count) + u"___" + DecimalText(id));
        return Fail(error, kLineSlotsCutOff, kMethodLoadData);
    };
    int64_t reported = pos;
    for (; id < count; ++id) {
        if (done && pos - reported >= kDoneReportStep) {
            done(pos);
            reported = pos;
        }
        if (pos >= size) return slotsCutOff();
        const uint8_t slot = data[pos++];
        // The columns grow with the slots read: a damaged count reserves nothing. Cells too large
        // to be held for every slot (a damaged size) fail the load like a cut-off slot.
        if (!table.ReserveSlots(int64_t{id} + 1)) return Fail(error, kLineSlotsCutOff, kMethodLoadData);
        table.slotCount_ = id + 1;
        if (slot == kSlotEmpty) {
            table.freeIds_.push_back(id);
            continue;
        }
        // A record that cannot fit is walked without storing, to report where it is cut off. A
        // record of a table whose records take no bytes (no fields) stays a free slot.
        const bool fits = pos + leastRecordBytes <= size;
        const bool live = fits && table.recordSize_ != 0;
        if (live) table.MarkLive(id);
        if (!ReadRecordValues(table, table.fields_, id, data, size, pos, live, slotsCutOff,
                              error) ||
            !fits) {
            return 0;
        }
        if (!live) table.freeIds_.push_back(id);
    }
    // The slots must account for every byte: what is left over belongs to records the count no
    // longer covers (a damaged count, zeroed bytes read as empty slots).
    if (pos != size) return Fail(error, kLineTrailingBytes, kMethodLoadData);
    return 1;
}

}  // namespace tolvane
