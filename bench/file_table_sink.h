// FileTableSink: where an index build run by the harness puts its records, the process-wide file
// table. Each record is made with BuildFileRecord (priority computed) and stored under the
// table's writer lock, taken for that one record only, in the oldest free slot or a new one, so
// that a reader can scan between two insertions.
//
// Not thread-safe: one sink serves one build on one thread. Not copyable.
#pragma once

#include <cstdint>

#include "app/index/database_build.h"
#include "util/key_value_document.h"

namespace tolvane {

class FileTableSink final : public IndexRecordSink {
  public:
    FileTableSink() = default;
    FileTableSink(const FileTableSink&) = delete;
    FileTableSink& operator=(const FileTableSink&) = delete;

    // The id the record was stored under; -1 (and the slot freed again) when it could not be.
    int32_t InsertRecord(const IndexRecord& record) override;

  private:
    KeyValueTable values_;  // reused: every insertion sets the same keys
};

}  // namespace tolvane
