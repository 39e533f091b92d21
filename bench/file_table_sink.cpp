/*
 * Builds the record's key-value list outside the lock, then stores it in the file table under the
 * writer lock, returning its new id or -1.
 */
#include "bench/file_table_sink.h"

#include "app/index/file_record.h"
#include "app/index/file_table.h"

namespace tolvane {

int32_t FileTableSink::InsertRecord(const IndexRecord& record) {
    BuildFileRecord(1, values_, record.name, record.parentId, record.isDirectory ? 1 : 0,
                    record.size, record.time, record.fullPath);
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    int32_t id = table.NewRecordId();
    // A negative id is returned as is; a failed fill deletes the new slot so it does not stay
    // holding a partial record.
    if (id >= 0 && table.SetRecordFromList(id, values_) != 1) {
        table.DeleteRecord(id);
        id = -1;
    }
    return id;
}

}  // namespace tolvane
