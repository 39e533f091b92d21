#include <cstdlib>

#include "app/index/live/name_hash_index.h"
#include "app/index/table/file_table.h"
#include "platform/message_box.h"
#include "tabledb/locked_mem_table.h"

namespace tolvane {

void 哈希值二分查找::初始化(LockedMemTable& table) {
    std::vector<int32_t> ids;
    std::vector<int32_t> hashes;
    int32_t collected = 0;
    {
        TableReadHold hold(table.Lock());
        const MemTable& t = table.Table();
        // Straight from the column when the table holds it as one: no copy of the ids and hashes.
        if (const int32_t* column = t.Column<int32_t>(t.FindField(u"名称哈希值"))) {
            FillLive(t.SlotCount(), t.LiveBits(),
                     std::span<const int32_t>(column, static_cast<size_t>(t.SlotCount())));
            return;
        }
        collected = t.CollectNameHashes(ids, hashes);
    }
    if (collected == 0) {
        ShowMessageBox(u"信息:", u"文件搜索 -> 哈希值二分查找.初始化 -> 失败!", MessageIcon::Error);
        // A half-built index would misdirect every later change: end here.
        std::_Exit(0);
    }
    Fill(std::move(ids), hashes);
}

哈希值二分查找::HashColumn FileTableHashes() {
    return [] {
        const MemTable& table = FileTable.Table();
        const int32_t* column = table.Column<int32_t>(FileFieldIndex.名称哈希值);
        if (column == nullptr) return std::span<const int32_t>();
        return std::span<const int32_t>(column, static_cast<size_t>(table.SlotCount()));
    };
}

}  // namespace tolvane
