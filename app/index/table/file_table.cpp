#include "app/index/table/file_table.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/out_of_memory.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "tabledb/field_def.h"
#include "tabledb/fork_join_pool.h"

namespace tolvane {

// Never destroyed: an exit() on any thread runs the destructors of static objects while the
// engine's threads, or an end that saves, still hold the table or wait for its lock.
LockedMemTable& FileTable = *new LockedMemTable;
FileFieldIndexes FileFieldIndex;
FileFieldOffsets FileFieldOffset;

namespace {

struct SchemaField {
    std::u16string_view name;
    uint8_t type;
    int32_t FileFieldIndexes::*index;
};

// The record schema in field order.
constexpr SchemaField kSchema[] = {
    {u"名称", FieldTypeUtf8Text, &FileFieldIndexes::名称},
    {u"文件类型", FieldTypeInt8, &FileFieldIndexes::文件类型},
    {u"父索引", FieldTypeInt32, &FileFieldIndexes::父索引},
    {u"名称哈希值", FieldTypeInt32, &FileFieldIndexes::名称哈希值},
    {u"文件大小", FieldTypeInt64, &FileFieldIndexes::文件大小},
    {u"修改时间", FieldTypeDouble, &FileFieldIndexes::修改时间},
    {u"优先级", FieldTypeInt16, &FileFieldIndexes::优先级},
    {u"名称特征", FieldTypeInt32, &FileFieldIndexes::名称特征},
    {u"路径特征", FieldTypeInt32, &FileFieldIndexes::路径特征},
};

// The scans and the path builder read record bytes at fixed offsets by type, so a table whose
// fields are missing or of another type (a foreign or damaged file that still parsed) cannot be
// used as it is.
bool HasRecordSchema(const MemTable& table) {
    for (const auto& field : kSchema) {
        const int32_t index = table.FindField(field.name);
        if (index < 0 || table.GetFieldType(index) != field.type) return false;
    }
    return true;
}

// Every record stands in the tree of its root: its parent is a live folder record (a root has
// none, -1). Bytes that a damaged file still let the reader take as records (zeroed or shifted
// values) point elsewhere, and the window would show names pieced together from them.
bool RecordsHoldTogether(const MemTable& table) {
    const FileColumns c = ViewFileColumns(table);
    auto holdTogether = [&c](int32_t from, int32_t to) {
        for (int32_t id = from; id < to; ++id) {
            if (!c.IsLive(id)) continue;
            const int32_t parent = c.parents[id];
            if (parent == -1) continue;
            if (parent == id || !c.IsLive(parent) || c.types[parent] != kFolderType) return false;
        }
        return true;
    };
    // A large table (read on several threads just before) is checked on them too: a
    // million records take a millisecond or two on one.
    constexpr int32_t kPerPiece = 1 << 16;
    if (c.slotCount < 4 * kPerPiece) return holdTogether(0, c.slotCount);
    std::atomic<bool> together{true};
    SharedWorkers().Run((c.slotCount + kPerPiece - 1) / kPerPiece, [&](int32_t piece) {
        const int32_t from = piece * kPerPiece;
        const int32_t to = c.slotCount - from < kPerPiece ? c.slotCount : from + kPerPiece;
        if (together.load(std::memory_order_relaxed) && !holdTogether(from, to))
            together.store(false, std::memory_order_relaxed);
    });
    return together.load();
}

void LookUpFields(const MemTable& table) {
    for (const auto& field : kSchema)
        FileFieldIndex.*field.index = table.FindField(field.name);
    FileFieldOffset.名称 = table.GetFieldOffset(FileFieldIndex.名称);
    FileFieldOffset.父索引 = table.GetFieldOffset(FileFieldIndex.父索引);
    FileFieldOffset.文件类型 = table.GetFieldOffset(FileFieldIndex.文件类型);
    FileFieldOffset.优先级 = table.GetFieldOffset(FileFieldIndex.优先级);
    FileFieldOffset.名称特征 = table.GetFieldOffset(FileFieldIndex.名称特征);
    FileFieldOffset.路径特征 = table.GetFieldOffset(FileFieldIndex.路径特征);
}

}  // namespace

FileColumns ViewFileColumns(const MemTable& table) {
    const FileFieldIndexes& f = FileFieldIndex;
    FileColumns c;
    c.slotCount = table.SlotCount();
    c.live = table.LiveBits();
    c.nameBase = table.Names().Base();
    c.names = table.GetFieldType(f.名称) == FieldTypeUtf8Text ? table.Column<uint32_t>(f.名称)
                                                             : nullptr;
    c.types = table.Column<int8_t>(f.文件类型);
    c.parents = table.Column<int32_t>(f.父索引);
    c.hashes = table.Column<int32_t>(f.名称哈希值);
    c.sizes = table.NumberColumn(f.文件大小);
    c.times = table.NumberColumn(f.修改时间);
    c.priorities = table.Column<int16_t>(f.优先级);
    c.nameMasks = table.Column<int32_t>(f.名称特征);
    c.pathMasks = table.Column<int32_t>(f.路径特征);
    return c;
}

std::u16string FileDatabasePath(const std::optional<FileOwner>& owner) {
    std::string folder = AppDataFolder();
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    folder += "Tolvane/";
    MakeFolders(folder, owner);
    return Utf8ToUtf16Lossless(folder) + std::u16string(kDatabaseFileName);
}

int32_t LoadOrCreateFileTable(std::u16string_view databasePath, int32_t forceNew,
                              TableLoadStatus* status) {
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    int32_t loaded = 0;
    if (forceNew == 0) {
        TableLoadStatus found = TableLoadStatus::Missing;
        // The narrowed fields are read straight into their codes.
        constexpr std::u16string_view kNarrowed[] = {u"文件大小", u"修改时间"};
        const unsigned long long refused = RefusedAllocations();
        if (table.LoadFile(databasePath, nullptr, &found, kNarrowed) == 1) {
            if (HasRecordSchema(table)) {
                LookUpFields(table);
                loaded = RecordsHoldTogether(table) ? 1 : 0;
            }
            if (loaded == 0) found = TableLoadStatus::Damaged;
        }
        // A load cut short for want of memory says nothing about the file, which would be set
        // aside as damaged and the disk walked again with even less memory: the program ends
        // and leaves the file as it is.
        if ((found == TableLoadStatus::Damaged || found == TableLoadStatus::Unreadable) &&
            RefusedAllocations() != refused)
            EndForLackOfMemory("the database could not be read into memory");
        if (status) *status = found;
    }
    // The database file's modification time is the moment its records last matched the disk
    // (the engine stamps it): a file saved before that was kept has its save's time, the best
    // there is. A new table has none until its build says when it began.
    if (loaded == 1) {
        table.SetFileStamp(table.LoadedFileTime());
    } else {
        table.ClearFileStamp();
        table.SetFileNote({});
    }
    if (loaded == 0) {
        // Whatever the table read from the file, it now stands for none: it is bound again only
        // by a save.
        table.BindFile(u"");
        table.Clear(true);
        for (const auto& field : kSchema)
            table.AddField(field.name, field.type, 0);
    }
    LookUpFields(table);
    // Without memory for the codes a field only stays as wide as it was.
    table.NarrowField(FileFieldIndex.文件大小);
    table.NarrowField(FileFieldIndex.修改时间);
    return loaded;
}

void MarkFolderUnconfirmed(MemTable& table, int32_t id, bool unconfirmed) {
    const int64_t size = unconfirmed ? kUnconfirmedFolderSize : kFolderSize;
    if (table.GetInt64(id, FileFieldIndex.文件大小) != size)
        table.SetValue(id, FileFieldIndex.文件大小, &size, sizeof size);
}

bool KeepDamagedDatabase(std::u16string_view databasePath) {
    const std::string from = Utf16ToUtf8(databasePath);
    const std::string to = from + Utf16ToUtf8(kDamagedSuffix);
    return std::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT;
}

int32_t SaveFileTable(std::u16string_view databasePath, int* error) {
    int32_t saved = 0;
    {
        // A save only reads the records: searches go on meanwhile (one of ten million records
        // takes seconds, more on a busy disk), and changes wait for its end.
        TableReadHold hold(FileTable.Lock());
        saved = FileTable.Table().SaveFile(databasePath, error);
    }
    // A table that was never loaded (a rebuild) is not bound to its file, so the changes of this
    // run would be lost at exit: it is bound to the file, also when this save failed (the disk
    // full for now), so that a later save writes it; it stays changed until one did.
    TableWriteHold hold(FileTable.Lock());
    FileTable.Table().BindFile(databasePath);
    return saved;
}

// The note: for each root its moment in decimal and its record's name, each ended by a NUL.
std::optional<int64_t> RootMatchedMoment(const MemTable& table, std::u16string_view rootName) {
    const std::string wanted = Utf16ToUtf8(rootName);
    const std::string& note = table.FileNote();
    for (size_t at = 0; at < note.size();) {
        const size_t momentEnd = note.find('\0', at);
        const size_t nameEnd =
            momentEnd == std::string::npos ? std::string::npos : note.find('\0', momentEnd + 1);
        if (nameEnd == std::string::npos) break;
        int64_t moment = 0;
        const char* first = note.data() + at;
        const char* last = note.data() + momentEnd;
        const auto [end, error] = std::from_chars(first, last, moment);
        if (error == std::errc() && end == last && first != last &&
            std::string_view(note).substr(momentEnd + 1, nameEnd - momentEnd - 1) == wanted)
            return moment;
        at = nameEnd + 1;
    }
    if (table.HasFileStamp()) return table.FileStamp();
    return std::nullopt;
}

void SetRootMatchedMoments(MemTable& table,
                           const std::vector<std::pair<std::u16string, int64_t>>& moments) {
    std::string note;
    std::optional<int64_t> earliest;
    const FileColumns c = ViewFileColumns(table);
    for (int32_t id = 0; id < c.slotCount; ++id) {
        if (!c.IsLive(id) || c.Parent(id) != -1 || c.Type(id) != kFolderType ||
            c.Name(id) == nullptr)
            continue;
        const std::u16string name = Utf8ToUtf16Lossless(c.Name(id));
        std::optional<int64_t> moment;
        for (const auto& [root, given] : moments) {
            if (root == name) moment = given;
        }
        if (!moment) moment = RootMatchedMoment(table, name);
        if (!moment) continue;
        note += std::to_string(*moment);
        note += '\0';
        note += c.Name(id);
        note += '\0';
        earliest = std::min(earliest.value_or(*moment), *moment);
    }
    if (earliest) table.SetFileStamp(*earliest);
    table.SetFileNote(std::move(note));
}

int32_t GetRecordCount() {
    TableReadHold hold(FileTable.Lock());
    return FileTable.Table().RecordCount();
}

int8_t GetRecordType(int32_t id) {
    TableReadHold hold(FileTable.Lock());
    const uint8_t* cell = FileTable.Table().GetFieldPointer(id, FileFieldIndex.文件类型);
    return cell != nullptr ? static_cast<int8_t>(*cell) : 0;
}

int32_t IsRecordTypeOne(int32_t id) {
    return GetRecordType(id) == 1 ? 1 : 0;
}

int32_t GetParentId(int32_t id) {
    TableReadHold hold(FileTable.Lock());
    return FileTable.Table().GetInt32(id, FileFieldIndex.父索引);
}

std::u16string GetRecordText(int32_t id) {
    TableReadHold hold(FileTable.Lock());
    return FileTable.Table().GetText(id, FileFieldIndex.名称);
}

int32_t ListAllRecordIds(std::vector<int32_t>& out, std::u16string_view sortField,
                         int32_t ascending) {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    out.clear();
    out.reserve(static_cast<size_t>(table.RecordCount()));
    for (int32_t id = 0; id < table.SlotCount(); ++id)
        if (table.IsLive(id)) out.push_back(id);
    table.SortIds(out, sortField, ascending);
    return static_cast<int32_t>(out.size());
}

int32_t ScanRecordIds(std::span<const int32_t> ids, std::vector<int32_t>& out,
                      ScanPredicate predicate, void* context, void* extra,
                      std::u16string_view sortField) {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    out.clear();
    if (ids.empty()) return 0;
    const FileColumns columns = ViewFileColumns(table);
    for (size_t p = 0; p < ids.size(); ++p) {
        const int32_t id = ids[p];
        if (!columns.IsLive(id)) continue;
        const int32_t verdict = predicate(context, extra, static_cast<int32_t>(p), id, columns);
        if (verdict == 1) out.push_back(id);
        if (verdict == -1) break;
    }
    table.SortIds(out, sortField, 0);
    return static_cast<int32_t>(out.size());
}

int32_t ScanAllRecords(std::vector<int32_t>& out, ScanPredicate predicate, void* context,
                       std::u16string_view sortField) {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    if (table.SlotCount() == 0) return 0;
    out.clear();
    const FileColumns columns = ViewFileColumns(table);
    for (int32_t id = 0; id < columns.slotCount; ++id) {
        if (!columns.IsLive(id)) continue;
        const int32_t verdict = predicate(context, nullptr, id, id, columns);
        if (verdict == 1) out.push_back(id);
        if (verdict == -1) break;
    }
    table.SortIds(out, sortField, 0);
    return static_cast<int32_t>(out.size());
}

int32_t BoostRecordPriority(int32_t id) {
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    // Storing into a free slot would bring an empty record back to life.
    if (!table.IsLive(id) || FileFieldIndex.优先级 < 0) return 0;
    const int32_t current = table.GetInt32(id, FileFieldIndex.优先级);
    if (current >= kMaxPriority) return 1;
    const int16_t raised =
        static_cast<int16_t>(std::min<int32_t>(current + kPriorityBoost, kMaxPriority));
    return table.SetValue(id, FileFieldIndex.优先级, &raised, sizeof raised);
}

}  // namespace tolvane
