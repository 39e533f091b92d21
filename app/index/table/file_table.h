// The file table: one process-wide table with one record per file and folder of the index roots.
//
// Record schema (the record's bytes begin with its name):
//   名称 UTF-8 text, 文件类型 int8 (127 folder or root, else the filter type of the extension),
//   父索引 int32 (the containing folder's id, -1 for a root), 名称哈希值 int32 (TextCrc32 of
//   the name), 文件大小 int64 (a folder's: kFolderSize or kUnconfirmedFolderSize), 修改时间 double
//   (automation date, 0 unknown),
//   优先级 int16, 名称特征 and 路径特征 int32 (letter masks of the name and of the full path).
//
// Every accessor below takes the table's reader lock around its own work only and never takes
// SortOrderLock; writers (the build, the file-change manager, BoostRecordPriority) hold the
// writer lock. FileFieldIndex and FileFieldOffset are set by LoadOrCreateFileTable, before any
// other thread reads the table, and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_rights.h"
#include "tabledb/locked_mem_table.h"

namespace tolvane {

extern LockedMemTable& FileTable;  // never destroyed

// The value of 文件类型 for folders and index roots.
inline constexpr int8_t kFolderType = 127;
// 文件大小 of a folder or root record. kFolderSize: its records below are what it held when it was
// last listed in full. kUnconfirmedFolderSize: they may not be (the folder could not be listed in
// full, being denied to this user or cut short by a read error, or changes in it were left
// unapplied at a stop): each comparison with the disk lists it again, whatever its time says, and
// a listing read in full gives it kFolderSize again. Its 修改时间 is the folder's own last write
// either way. A database written before the mark kept such a folder at time 0, which marks it
// still (FolderUnconfirmed), as does a folder whose own lookup failed.
inline constexpr int64_t kFolderSize = -1;
inline constexpr int64_t kUnconfirmedFolderSize = -2;
inline bool FolderUnconfirmed(int64_t size, double time) {
    return size == kUnconfirmedFolderSize || time == 0;
}
// Under the writer lock: gives folder record `id` of `table` (the file table's schema) the mark of
// a folder whose records are not confirmed, or of one whose records are. Its time is left as it is.
void MarkFolderUnconfirmed(MemTable& table, int32_t id, bool unconfirmed = true);

// The highest priority; a boost never goes beyond it.
inline constexpr int16_t kMaxPriority = 32767;
// What a priority boost adds.
inline constexpr int16_t kPriorityBoost = 5;

// Field indexes of the loaded table, -1 for a field it does not have.
struct FileFieldIndexes {
    int32_t 名称 = -1;
    int32_t 文件类型 = -1;
    int32_t 父索引 = -1;
    int32_t 名称哈希值 = -1;
    int32_t 文件大小 = -1;
    int32_t 修改时间 = -1;
    int32_t 优先级 = -1;
    int32_t 名称特征 = -1;
    int32_t 路径特征 = -1;
};
extern FileFieldIndexes FileFieldIndex;

// Byte offsets inside a record of the file form (MemTable::GetFieldOffset). The table is held by
// column in memory; scans read FileColumns.
struct FileFieldOffsets {
    int32_t 名称 = 0;
    int32_t 父索引 = 0;
    int32_t 文件类型 = 0;
    int32_t 优先级 = 0;
    int32_t 名称特征 = 0;
    int32_t 路径特征 = 0;
};
extern FileFieldOffsets FileFieldOffset;

// The database file's name inside its folder.
inline constexpr std::u16string_view kDatabaseFileName = u"lunq_1.0.db";

// The database file: the application-data folder + "/Tolvane/" + kDatabaseFileName. The folder
// is created (with missing parents) when it does not exist, each folder made given to `owner`
// when one is named; a failure leaves the path as computed.
std::u16string FileDatabasePath(const std::optional<FileOwner>& owner = std::nullopt);

// Under the writer lock: unless forceNew, loads the table from `databasePath`. A file that is
// missing, busy, damaged, holds another schema or records outside the tree of a root (a parent
// that is no live folder record) leaves the table empty with the record schema,
// as does forceNew, and the table is not bound to the file: nothing is ever written to it at
// exit unless a save binds it. Then looks up FileFieldIndex and FileFieldOffset and holds
// 文件大小 and 修改时间 in narrow cells (MemTable::NarrowField; the values stay exact).
// A loaded table's file stamp (MemTable::FileStamp) is the file's modification time: the moment
// all its records last matched the disk, which every save of it keeps; a new table has none.
// Each root's own moment is in the file's note (RootMatchedMoment).
// Returns 1 when the file was loaded, 0 when the table must be built; `status` (when given and
// the load was tried) says what the load found, a file of another schema counting as Damaged.
int32_t LoadOrCreateFileTable(std::u16string_view databasePath, int32_t forceNew,
                              TableLoadStatus* status = nullptr);

// The name a database that failed its load is kept under while a new one takes its place.
inline constexpr std::u16string_view kDamagedSuffix = u".damaged";

// Moves the file at `databasePath` aside to the same name with kDamagedSuffix, replacing an
// older one there. True when it was moved or there was nothing to move.
bool KeepDamagedDatabase(std::u16string_view databasePath);

// Saves the table to `databasePath` under the reader lock (searches go on meanwhile, changes wait)
// and, under the writer lock, binds the table to that file, so
// that later changes are written back when the program ends. 1 saved; 0 not, the table then
// bound all the same and still changed, so that the next save writes it, and in `error` (when
// given) the cause as an errno value.
int32_t SaveFileTable(std::u16string_view databasePath, int* error = nullptr);

// The moment (whole seconds since 1970, UTC) from which the records below the root record named
// `rootName` (as RootName gives it) are known to match the disk: the one the table's file note
// keeps for that root, else the file stamp (a database written before roots kept their own
// moments, by a program that knew none, or on a file system without extended attributes); none
// without either. The caller holds the table's lock.
std::optional<int64_t> RootMatchedMoment(const MemTable& table, std::u16string_view rootName);

// Keeps in the table's file note the moment of each root named in `moments` (by RootName), and
// for every other root record the one it had (RootMatchedMoment: a root not compared, or not
// listed at this start, keeps its own whatever happens to the others); the earliest of them
// becomes the file stamp (the moment that holds for every root, all that a reader without the
// note has). The caller holds the writer lock.
void SetRootMatchedMoments(MemTable& table,
                           const std::vector<std::pair<std::u16string, int64_t>>& moments);

// Live records (slots minus free slots).
int32_t GetRecordCount();
// The low byte of 文件类型; 0 for an id that holds no record.
int8_t GetRecordType(int32_t id);
// 1 when 文件类型 equals 1, else 0.
int32_t IsRecordTypeOne(int32_t id);
// 父索引; 0 for an id that holds no record.
int32_t GetParentId(int32_t id);
// 名称 as UTF-16, bytes that are not UTF-8 kept (text_codec.h); empty for an id that holds no
// record.
std::u16string GetRecordText(int32_t id);

// Fills `out` with every live id in slot order, then sorts it by `sortField` (ascending unless
// `ascending` is 0; an empty or unknown field keeps slot order). Returns the count.
int32_t ListAllRecordIds(std::vector<int32_t>& out, std::u16string_view sortField,
                         int32_t ascending);

// The columns of the file table, typed, for readers that go over many records under the reader
// lock: the value of a field for record id is column[id]. A field the table lacks gives a null
// column. Valid while the lock is held and only as long as the table does not change.
struct FileColumns {
    int32_t slotCount = 0;
    const uint64_t* live = nullptr;    // the slot bitmap (MemTable::LiveBits)
    const char* nameBase = nullptr;    // the name area: a name reference r names nameBase + r
    const uint32_t* names = nullptr;   // 名称, as name-area references (0: no name)
    const int8_t* types = nullptr;     // 文件类型
    const int32_t* parents = nullptr;  // 父索引
    const int32_t* hashes = nullptr;   // 名称哈希值
    NumberCells sizes;                 // 文件大小 (.Int64(id))
    NumberCells times;                 // 修改时间 (.Double(id))
    const int16_t* priorities = nullptr;  // 优先级
    const int32_t* nameMasks = nullptr;   // 名称特征
    const int32_t* pathMasks = nullptr;   // 路径特征

    bool IsLive(int32_t id) const {
        return id >= 0 && id < slotCount && ((live[id >> 6] >> (id & 63)) & 1) != 0;
    }
    // The record's name (UTF-8, zero-terminated), or null when it has none.
    const char* Name(int32_t id) const {
        const uint32_t ref = names != nullptr ? names[id] : 0;
        return ref != 0 ? nameBase + ref : nullptr;
    }
    int8_t Type(int32_t id) const { return types != nullptr ? types[id] : 0; }
    int32_t Parent(int32_t id) const { return parents != nullptr ? parents[id] : -1; }
};

// The columns of `table`, which has the file table's schema (FileFieldIndex).
FileColumns ViewFileColumns(const MemTable& table);

// A scan predicate: 1 keeps the id, -1 ends the scan at once, anything else skips it.
// `position` is the index in the scanned list (the id itself for ScanAllRecords); the record's
// fields are read from `columns` at `id`.
using ScanPredicate = int32_t (*)(void* context, void* extra, int32_t position, int32_t id,
                                  const FileColumns& columns);

// Calls the predicate for every id of `ids` that holds a record (negative, out-of-range and
// free ids are passed over but still count as positions) and collects the kept ids in `out`
// (emptied first), sorted descending by `sortField` when one is named. Returns the count.
int32_t ScanRecordIds(std::span<const int32_t> ids, std::vector<int32_t>& out,
                      ScanPredicate predicate, void* context, void* extra,
                      std::u16string_view sortField);

// The same over every live record in slot order (extra is null). With no slots at all, `out` is
// left as it was and the result is 0.
int32_t ScanAllRecords(std::vector<int32_t>& out, ScanPredicate predicate, void* context,
                       std::u16string_view sortField);

// Raises a record's 优先级 by kPriorityBoost, never beyond kMaxPriority, under one writer hold.
// 1 when done or already at the top; 0 for an id that holds no record.
int32_t BoostRecordPriority(int32_t id);

}  // namespace tolvane
