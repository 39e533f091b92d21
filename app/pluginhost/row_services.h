// Host functions that read result rows for plug-ins: what kind of row an id names (6-8), a row's
// texts and icon (102-106, two-call copies computed afresh at each call), and the result and
// selection ids (107-110). Any thread; each takes only the lock of what it reads, for the copy.
#pragma once

#include <cstdint>

namespace tolvane {

// The kind of the record an id names: its 文件类型, or -1 when the id names no record.
int32_t RecordKindOf(int32_t id);

extern "C" {
// 6: 1 when id names a record that is not a folder; 0 for folders, plug-in rows and ids that name
// no record.
int32_t IsFileRow(int32_t id);
// 7: 1 when id names a folder record.
int32_t IsDirectoryRow(int32_t id);
// 8: 1 for every negative id (the form of a plug-in row's id), a row there or not.
int32_t IsExtraRow(int32_t id);
// 102, 103, 104, 106: the row's name, folder, time and size texts: a file row's folder ends
// with "/", a plug-in row's texts are those it was given.
int32_t CopyRowName(int32_t id, char16_t* buffer, int32_t length);
int32_t CopyRowDirectory(int32_t id, char16_t* buffer, int32_t length);
int32_t CopyRowTimeText(int32_t id, char16_t* buffer, int32_t length);
int32_t CopyRowSizeText(int32_t id, char16_t* buffer, int32_t length);
// 105: the row's PNG icon (computed at once for a file that has none cached yet).
int32_t CopyRowIcon(int32_t id, uint8_t* buffer, int32_t length);
// 107: the number of ids in the result list.
int32_t GetResultCount();
// 108: 1 and all ids in display order when count equals their number, else 0 and nothing written.
int32_t CopyResultIds(int32_t* buffer, int32_t count);
// 109: the first min(capacity, count) selected ids; how many were copied.
int32_t CopySelectedIds(int32_t* buffer, int32_t capacity);
// 110: the number of selected ids.
int32_t GetSelectedCount();
}

}  // namespace tolvane
