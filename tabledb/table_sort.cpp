// Operations over many records: ordering record-id lists by a field, and collecting the name
// hashes of all live records.
#include "platform/message_box.h"
#include "tabledb/mem_table.h"
#include "tabledb/record_bytes.h"

namespace tolvane {

using namespace record_bytes;

namespace {

constexpr char16_t kNameHashField[] = u"名称哈希值";

}  // namespace

int32_t CompareTextUnits(const char16_t* a, const char16_t* b) {
    for (size_t i = 0;; ++i) {
        // Units compare unsigned; the NUL of a shorter text is the smallest unit.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
}

int32_t MemTable::CollectNameHashes(std::vector<int32_t>& ids,
                                    std::vector<int32_t>& hashes) const {
    const int32_t field = FindField(kNameHashField);
    if (field < 0) {
        ShowMessageBox(u"信息:", std::u16string(u"不存在的字段:") + kNameHashField);
        return 0;
    }
    ids.assign(slots_.size(), 0);
    hashes.assign(slots_.size(), 0);
    size_t n = 0;
    for (int32_t id = 0; id < SlotCount(); ++id) {
        if (!slots_[id]) continue;
        ids[n] = id;
        hashes[n] = GetInt32(id, field);
        ++n;
    }
    hashes.resize(n);
    return 1;
}

}  // namespace tolvane
