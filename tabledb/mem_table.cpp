#include "tabledb/mem_table.h"

#include <mimalloc.h>

#include <algorithm>
#include <limits>

#include "platform/text_codec.h"
#include "tabledb/char_index.h"
#include "tabledb/record_bytes.h"

namespace tolvane {

using namespace record_bytes;

namespace {

// The slot array grows in whole steps, so that a full rebuild appends without reallocating often.
constexpr size_t kSlotGrowth = 1'000'000;

void SetError(std::u16string* error, std::u16string message) {
    if (error) *error = std::move(message);
}

bool IsReservedName(std::u16string_view name) {
    if (name.size() != 2) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; };
    return lower(name[0]) == u'i' && lower(name[1]) == u'd';
}

void FreeRef(uint8_t* at) {
    mi_free(LoadRef(at));
    StoreRef(at, nullptr);
}

}  // namespace

MemTable::MemTable() = default;

MemTable::~MemTable() {
    // A bound table that changed is written back; a failed save keeps the old file as it was.
    if (dirty_ == 1 && autoSave_ == 1 && !path_.empty()) SaveFile(path_);
    ReleaseAll();
}

void MemTable::ReleaseAll() {
    Clear(true);
    // Clear does nothing on a table without fields; slots and queue are released regardless.
    for (uint8_t* record : slots_)
        mi_free(record);
    slots_ = {};
    freeIds_ = {};
    recordSize_ = 0;
}

int32_t MemTable::AddField(std::u16string_view name, uint8_t type, int32_t length,
                           std::u16string* error) {
    if (IsReservedName(name)) {
        SetError(error, u"[ ID ]为内部占用字段,无法使用!");
        return -1;
    }
    if (FindField(name) >= 0) {
        SetError(error, u"[ " + std::u16string(name) + u" ] 字段已存在,无法添加!");
        return -1;
    }
    dirty_ = 1;

    FieldDef def;
    def.name = std::u16string(name);
    def.type = type;
    if (type == FieldTypeFixedText) {
        if (length <= 0) {
            SetError(error, u"[ " + def.name + u" ] 定长文本长度,必须大于0,无法添加!");
            return -1;
        }
        int64_t size = 2 * int64_t{length} + 2;
        if (size + recordSize_ > std::numeric_limits<int32_t>::max()) {
            SetError(error, u"分配内存失败!");
            return -1;
        }
        def.size = static_cast<int32_t>(size);
    } else {
        def.size = FixedFieldSize(type);
        if (def.size == 0) {
            SetError(error, u"[ " + def.name + u" ] 未知的数据类型!");
            return -1;
        }
    }

    const int32_t oldSize = recordSize_;
    fields_.push_back(std::move(def));
    charIndexes_.push_back(nullptr);  // fields made here are never indexed
    const int32_t newSize = ComputeLayout();

    // Existing records grow; the added bytes are zero, so the new field reads empty everywhere.
    for (uint8_t*& record : slots_) {
        if (!record) continue;
        if (mi_usable_size(record) < static_cast<size_t>(newSize)) {
            auto* grown = static_cast<uint8_t*>(mi_realloc(record, newSize));
            if (!grown) {
                // Records grown so far are merely larger than needed; undo the field.
                fields_.pop_back();
                charIndexes_.pop_back();
                ComputeLayout();
                SetError(error, u"分配内存失败!");
                return -1;
            }
            record = grown;
        }
        std::memset(record + oldSize, 0, newSize - oldSize);
    }
    return FieldCount() - 1;
}

int32_t MemTable::ComputeLayout() {
    nameToIndex_.clear();
    int64_t total = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i >= 1) fields_[i].offset = fields_[i - 1].offset + fields_[i - 1].size;
        nameToIndex_[fields_[i].name] = static_cast<int32_t>(i);
        total += fields_[i].size;
    }
    recordSize_ = static_cast<int32_t>(total);
    return recordSize_;
}

int32_t MemTable::GetFieldOffset(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return 0;
    return fields_[field].offset;
}

uint8_t MemTable::GetFieldType(int32_t field) const {
    if (field < 0 || field >= FieldCount()) return 1;
    return fields_[field].type;
}

int32_t MemTable::FindField(std::u16string_view name) const {
    auto it = nameToIndex_.find(std::u16string(name));
    return it == nameToIndex_.end() ? -1 : it->second;
}

int32_t MemTable::NewRecordId() {
    dirty_ = 1;
    if (!freeIds_.empty()) {
        int32_t id = freeIds_.front();
        freeIds_.pop_front();
        return id;
    }
    if (slots_.size() == slots_.capacity()) slots_.reserve(slots_.capacity() + kSlotGrowth);
    slots_.push_back(nullptr);
    return static_cast<int32_t>(slots_.size() - 1);
}

uint8_t* MemTable::RecordForStore(int32_t id, std::u16string* error) {
    if (slots_[id]) return slots_[id];
    if (recordSize_ == 0) {
        SetError(error, u"当前表,没有任何字段!");
        return nullptr;
    }
    auto* record = static_cast<uint8_t*>(mi_zalloc(recordSize_));
    if (!record) {
        SetError(error, u"分配内存失败!");
        return nullptr;
    }
    slots_[id] = record;
    return record;
}

int32_t MemTable::SetValue(int32_t id, int32_t field, const void* data, int32_t length,
                           std::u16string* error) {
    if (id < 0 || id >= SlotCount() || field < 0 || field >= FieldCount()) return 0;
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    dirty_ = 1;
    uint8_t* record = RecordForStore(id, error);
    if (!record) return 0;

    const FieldDef& def = fields_[field];
    uint8_t* at = record + def.offset;
    const size_t count = static_cast<size_t>(length);
    switch (def.type) {
        case FieldTypeText: {
            FreeRef(at);
            if (count == 0) return 1;
            auto* block = static_cast<char16_t*>(mi_malloc(2 * count + 2));
            if (!block) return 1;  // a failed allocation leaves the field empty
            std::memcpy(block, data, 2 * count);
            block[count] = 0;
            StoreRef(at, block);
            UpdateCharIndex(id, field, std::u16string_view(block, count));
            return 1;
        }
        case FieldTypeUtf8Text: {
            FreeRef(at);
            if (count == 0) return 1;
            // The text ends at its NUL unit or at `length`, whichever comes first.
            auto* units = static_cast<const char16_t*>(data);
            std::u16string_view text(units, UnitLength(units, count));
            std::string utf8 = Utf16ToUtf8(text);
            auto* block = static_cast<char*>(mi_malloc(utf8.size() + 1));
            if (!block) return 1;
            std::memcpy(block, utf8.c_str(), utf8.size() + 1);
            StoreRef(at, block);
            UpdateCharIndex(id, field, text);
            return 1;
        }
        case FieldTypeBytes: {
            FreeRef(at);
            if (count == 0) return 1;
            auto* block = static_cast<uint8_t*>(mi_malloc(count + 4));
            if (!block) return 1;
            Store<int32_t>(block, length);
            std::memcpy(block + 4, data, count);
            StoreRef(at, block);
            return 1;
        }
        case FieldTypeFixedText: {
            std::memset(at, 0, def.size);
            if (def.size <= 2 * int64_t{length}) {
                SetError(error, u"当前写入文本,长度超出限制!");
                return 0;
            }
            std::memcpy(at, data, 2 * count);
            UpdateCharIndex(id, field, LoadInlineText(at, def.size));
            return 1;
        }
        default:
            if (length != def.size) {
                SetError(error, u"未知字段类型?");
                return 0;
            }
            if (count > 0) std::memcpy(at, data, count);
            return 1;
    }
}

int32_t MemTable::SetValue(int32_t id, int32_t field, std::u16string_view text,
                           std::u16string* error) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    return SetValue(id, field, text.data(), static_cast<int32_t>(text.size()), error);
}

void MemTable::ReleaseValues(uint8_t* record) {
    for (const FieldDef& def : fields_) {
        if (def.type == FieldTypeText || def.type == FieldTypeUtf8Text ||
            def.type == FieldTypeBytes) {
            FreeRef(record + def.offset);
        }
    }
}

int32_t MemTable::DeleteRecord(int32_t id) {
    if (id < 0 || id >= SlotCount() || !slots_[id]) return 0;
    dirty_ = 1;
    ReleaseValues(slots_[id]);
    mi_free(slots_[id]);
    slots_[id] = nullptr;
    freeIds_.push_back(id);
    return 1;
}

int32_t MemTable::Clear(bool withDefinitions) {
    if (fields_.empty()) return 0;
    for (int32_t id = 0; id < SlotCount(); ++id)
        DeleteRecord(id);
    freeIds_ = {};
    slots_ = {};
    if (withDefinitions) {
        charIndexes_.clear();
        fields_.clear();
        nameToIndex_.clear();
        recordSize_ = 0;
    }
    dirty_ = 1;
    return 1;
}

uint8_t* MemTable::GetFieldPointer(int32_t id, int32_t field) {
    if (id < 0 || id >= SlotCount() || field < 0 || field >= FieldCount()) return nullptr;
    if (!slots_[id]) return nullptr;
    return slots_[id] + fields_[field].offset;
}

const uint8_t* MemTable::GetFieldPointer(int32_t id, int32_t field) const {
    return const_cast<MemTable*>(this)->GetFieldPointer(id, field);
}

const CharIndex* MemTable::GetCharIndex(int32_t field) const {
    if (field < 0 || static_cast<size_t>(field) >= charIndexes_.size()) return nullptr;
    return charIndexes_[field].get();
}

void MemTable::UpdateCharIndex(int32_t id, int32_t field, std::u16string_view text) {
    if (field < 0 || field >= FieldCount()) return;
    const FieldDef& def = fields_[field];
    if (!def.indexed || !IsTextFieldType(def.type) || !charIndexes_[field]) return;
    charIndexes_[field]->AddText(text, id);
}

void MemTable::FeedCharIndexes(int32_t id) {
    for (int32_t field = 0; field < FieldCount(); ++field) {
        if (charIndexes_[field]) UpdateCharIndex(id, field, GetText(id, field));
    }
}

void MemTable::CopyFrom(const MemTable& source) {
    if (&source == this) return;
    ReleaseAll();
    fields_ = source.fields_;
    ComputeLayout();
    for (const FieldDef& def : fields_) {
        charIndexes_.push_back(
            def.indexed && IsTextFieldType(def.type) ? std::make_unique<CharIndex>() : nullptr);
    }
    freeIds_ = source.freeIds_;
    slots_.reserve(source.slots_.capacity());
    for (int32_t id = 0; id < source.SlotCount(); ++id) {
        const uint8_t* from = source.slots_[id];
        slots_.push_back(nullptr);
        if (!from) continue;
        auto* record = static_cast<uint8_t*>(mi_malloc(recordSize_));
        if (!record) {  // out of memory: the copy lacks this record, its slot is free
            freeIds_.push_back(id);
            continue;
        }
        std::memcpy(record, from, recordSize_);
        slots_[id] = record;
        for (const FieldDef& def : fields_) {
            // Only reference fields hold 8 pointer bytes; a shorter field may end the record.
            if (!(def.type == FieldTypeText || def.type == FieldTypeUtf8Text ||
                  def.type == FieldTypeBytes)) {
                continue;
            }
            uint8_t* at = record + def.offset;
            const void* value = LoadRef(at);
            if (!value) continue;
            size_t bytes = 0;
            if (def.type == FieldTypeText) {
                auto* text = static_cast<const char16_t*>(value);
                bytes = 2 * std::char_traits<char16_t>::length(text) + 2;
            } else if (def.type == FieldTypeUtf8Text) {
                bytes = std::strlen(static_cast<const char*>(value)) + 1;
            } else {
                bytes = 4 + static_cast<size_t>(Load<int32_t>(static_cast<const uint8_t*>(value)));
            }
            void* copy = mi_malloc(bytes);
            if (copy) std::memcpy(copy, value, bytes);
            StoreRef(at, copy);
        }
        FeedCharIndexes(id);
    }
    dirty_ = 1;
}

}  // namespace tolvane
