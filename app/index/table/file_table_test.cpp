/*
 * Tests the global FileTable through its free functions: callback scans, sorted id lists, priority
 * boosts, saving, and what a load reports for damaged, oversized or foreign files. SetUp and
 * TearDown reset the table to an empty one with the record schema, so each test starts from
 * nothing. Records go in through AddFileRecord, which takes the write hold; direct reads of the
 * table take TableReadHold. db_ names the database file inside a per-test temporary folder, and
 * tests that reload first save there, reset, then load.
 */
#include "app/index/table/file_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/index/table/file_table_test_util.h"
#include "platform/out_of_memory.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

using testing_util::AddFileRecord;

class FileTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetFileTable();
        db_ = Utf8ToUtf16((dir_ / "lunq_1.0.db").string());
    }
    void TearDown() override {
        testing_util::ResetFileTable();
    }

    // Reads the 优先级 cell under a reader hold; it comes back as int32 and is narrowed to the int16
    // that AddFileRecord stores.
    static int16_t Priority(int32_t id) {
        TableReadHold hold(FileTable.Lock());
        return static_cast<int16_t>(FileTable.Table().GetInt32(id, FileFieldIndex.优先级));
    }

    TempFolder folder_{"tolvane_file_table"};
    // Declared after folder_ so that it binds to an already built member.
    const std::filesystem::path& dir_ = folder_.path();
    std::u16string db_;
};

struct ScanLog {
    std::vector<std::pair<int32_t, int32_t>> calls;  // (position, id)
    // -100 matches no record id, so by default the callback never ends a scan.
    int32_t stopAtId = -100;
};

// Scan callback: logs every call and returns 1 (keep), or -1 for stopAtId, which ends the scan
// without keeping that id.
int32_t LogAndKeep(void* context, void*, int32_t position, int32_t id, const FileColumns&) {
    auto* log = static_cast<ScanLog*>(context);
    log->calls.emplace_back(position, id);
    return id == log->stopAtId ? -1 : 1;
}

TEST_F(FileTableTest, ScansSkipFreeAndOutOfRangeIdsButCountTheirPositions) {
    const int32_t a = AddFileRecord(u"a", -1);
    const int32_t b = AddFileRecord(u"b", a);
    const int32_t c = AddFileRecord(u"c", a);
    testing_util::DeleteFileRecord(b);

    ScanLog log;
    // The 42 checks that the scan replaces `out` rather than appending to it.
    std::vector<int32_t> out = {42};
    // Positions are indexes into the given list: -1 (0) and 999 (2) are out of range and b (3) is
    // freed, so only c at 1 and a at 4 reach the callback, and 2 ids are kept.
    EXPECT_EQ(ScanRecordIds(std::vector<int32_t>{-1, c, 999, b, a}, out, LogAndKeep, &log, nullptr, u""), 2);
    EXPECT_EQ(out, (std::vector<int32_t>{c, a}));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{1, c}, {4, a}}));

    // -1 ends the scan at once; what was kept before stays.
    log = {};
    log.stopAtId = c;
    // A full scan walks slots in id order with position equal to id and skips freed b; the
    // callback returns -1 at c, so only a stays and the count is 1.
    EXPECT_EQ(ScanAllRecords(out, LogAndKeep, &log, u""), 1);
    EXPECT_EQ(out, (std::vector<int32_t>{a}));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{a, a}, {c, c}}));

    // An empty id list still clears `out` and returns 0.
    EXPECT_EQ(ScanRecordIds({}, out, LogAndKeep, &log, nullptr, u""), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(FileTableTest, ListsLiveIdsSortedByAField) {
    const int32_t a = AddFileRecord(u"a", -1, 0, 3);
    const int32_t b = AddFileRecord(u"b", -1, 0, 9);
    const int32_t c = AddFileRecord(u"c", -1, 0, 1);
    const int32_t d = AddFileRecord(u"d", -1, 0, 5);
    testing_util::DeleteFileRecord(d);
    std::vector<int32_t> ids;
    // With no field named the ids come in slot order; freed d is left out, so 3.
    EXPECT_EQ(ListAllRecordIds(ids, u"", 1), 3);
    EXPECT_EQ(ids, (std::vector<int32_t>{a, b, c}));
    // Sorted on 优先级 with 0, the priorities 9, 3, 1 come out highest first.
    EXPECT_EQ(ListAllRecordIds(ids, u"优先级", 0), 3);
    EXPECT_EQ(ids, (std::vector<int32_t>{b, a, c}));
    EXPECT_EQ(GetRecordCount(), 3);
    EXPECT_EQ(GetRecordText(b), u"b");
    // A freed id reads as the empty text.
    EXPECT_EQ(GetRecordText(d), u"");
}

TEST_F(FileTableTest, BoostIsCappedAndLeavesFreeSlotsAlone) {
    const int32_t top = AddFileRecord(u"top", -1, 0, 32767);
    const int32_t near = AddFileRecord(u"near", -1, 0, 32765);
    const int32_t gone = AddFileRecord(u"gone", -1, 0, 0);
    testing_util::DeleteFileRecord(gone);

    // A boost on a record already at the int16 maximum still returns 1 and stays at 32767.
    EXPECT_EQ(BoostRecordPriority(top), 1);
    EXPECT_EQ(Priority(top), 32767);
    // 32765 plus the boost is clamped to 32767 rather than wrapping negative.
    EXPECT_EQ(BoostRecordPriority(near), 1);
    EXPECT_EQ(Priority(near), 32767);
    // A freed slot and a negative id are both refused with 0.
    EXPECT_EQ(BoostRecordPriority(gone), 0);
    EXPECT_EQ(BoostRecordPriority(-3), 0);
    EXPECT_EQ(GetRecordCount(), 2);  // the free slot was not brought back
}

// Four threads boost one record 200 times each; any read-modify-write not done under the write
// hold would drop increments and leave less than 800 boosts.
TEST_F(FileTableTest, ConcurrentBoostsAreNeverLost) {
    const int32_t id = AddFileRecord(u"opened", -1, 0, 0);
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t) {
        openers.emplace_back([id] {
            for (int i = 0; i < 200; ++i)
                BoostRecordPriority(id);
        });
    }
    for (auto& t : openers)
        t.join();
    EXPECT_EQ(Priority(id), 4 * 200 * kPriorityBoost);
}

// A record whose parent is no live folder (bytes of a damaged file that still read) makes the
// file damaged, wherever it lies in a table of any size; a whole table loads.
TEST_F(FileTableTest, RecordsOutsideTheTreeMakeTheFileDamaged) {
    enum class Defect { kNone, kParentIsAFile, kParentIsItself, kParentWasRemoved };
    struct Case {
        const char* what;
        int32_t records;
        Defect defect;
    } const cases[] = {
        {"small, whole", 1000, Defect::kNone},
        {"small, parent a file", 1000, Defect::kParentIsAFile},
        {"small, parent itself", 1000, Defect::kParentIsItself},
        {"small, parent removed", 1000, Defect::kParentWasRemoved},
        {"large, whole", 300000, Defect::kNone},
        {"large, parent a file", 300000, Defect::kParentIsAFile},
        {"large, parent removed", 300000, Defect::kParentWasRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_util::ResetFileTable();
        // The tree is one root folder with files under it and, every 50th record, a new folder
        // under the root that takes the following files.
        const int32_t root = AddFileRecord(u"/", -1, kFolderType);
        int32_t folder = root;
        int32_t file = -1;
        for (int32_t n = 1; n < c.records; ++n) {
            // For 1000 records: n = 50, 100, …, 950 make 19 folders, the other 980 values of n
            // make files, and with the root that is exactly c.records.
            if (n % 50 == 0) {
                folder = AddFileRecord(u"d", root, kFolderType);
            } else {
                file = AddFileRecord(u"f", folder);
            }
        }
        switch (c.defect) {
            case Defect::kNone:
                break;
            case Defect::kParentIsAFile:
                // The new record's parent is a file, not a folder.
                AddFileRecord(u"bad", file);
                break;
            case Defect::kParentIsItself: {
                int32_t next = 0;
                {
                    TableReadHold hold(FileTable.Lock());
                    // Read before adding: the assert below checks that the new record takes this
                    // id, so its parent is itself.
                    next = FileTable.Table().SlotCount();
                }
                ASSERT_EQ(AddFileRecord(u"bad", next), next);
                break;
            }
            case Defect::kParentWasRemoved: {
                // `bad` is put under `gone`, then `gone` is deleted, leaving `bad` whose parent
                // slot is free.
                const int32_t gone = AddFileRecord(u"gone", root, kFolderType);
                AddFileRecord(u"bad", gone);
                TableWriteHold hold(FileTable.Lock());
                FileTable.Table().DeleteRecord(gone);
                break;
            }
        }
        ASSERT_EQ(SaveFileTable(db_), 1);
        // The reset empties memory so the load below sees only what was written.
        testing_util::ResetFileTable();
        // Starts at Missing so the check below shows the load set the status.
        TableLoadStatus status = TableLoadStatus::Missing;
        const bool whole = c.defect == Defect::kNone;
        EXPECT_EQ(LoadOrCreateFileTable(db_, 0, &status), whole ? 1 : 0);
        EXPECT_EQ(status, whole ? TableLoadStatus::Loaded : TableLoadStatus::Damaged);
        // A damaged file loads nothing at all, not the records that were readable.
        EXPECT_EQ(GetRecordCount(), whole ? c.records : 0);
    }
}

// Loads the database under an address-space limit `headroom` bytes above what is in use.
void LoadWithHeadroom(const std::u16string& db, rlim_t headroom) {
    // The first field of /proc/self/statm is the process's total virtual size in pages; times the
    // page size it gives the address space in use.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE)) + headroom,
                       RLIM_INFINITY};
    // Exit 10 tells a failed setrlimit apart from any load outcome.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    TableLoadStatus status = TableLoadStatus::Missing;
    LoadOrCreateFileTable(db, 0, &status);
    // Reached only if the load returns; 20 plus the status then shows up as a wrong exit code.
    _exit(20 + static_cast<int>(status));
}

TEST_F(FileTableTest, ADatabaseLeftUnreadForWantOfMemoryIsNotCalledDamaged) {
    // A whole database, larger than the address space left: the load cannot map it. Reported
    // unreadable, it would be set aside and the disk walked again; the program ends instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AddFileRecord(u"/", -1, kFolderType);
    ASSERT_EQ(SaveFileTable(db_), 1);
    testing_util::ResetFileTable();
    const std::string path = (dir_ / "lunq_1.0.db").string();
    for (const rlim_t headroom : {rlim_t{64} << 20, rlim_t{1} << 30}) {
        // Next to the limit, and with room left that is still too small for the file.
        SCOPED_TRACE(headroom);
        // Extends the saved file to twice the headroom (128 MiB for 64 MiB, 2 GiB for 1 GiB), so
        // mapping it cannot fit.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(headroom) * 2), 0);
        // The child must end through the out-of-memory path, with its exit code and a stderr
        // matching "out of memory while".
        EXPECT_EXIT(LoadWithHeadroom(db_, headroom), ::testing::ExitedWithCode(kOutOfMemoryExitCode),
                    "out of memory while");
    }
}

TEST_F(FileTableTest, ARebuiltTableIsBoundToItsFileOnceSaved) {
    EXPECT_EQ(LoadOrCreateFileTable(db_, 1), 0);  // a forced rebuild loads nothing
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    AddFileRecord(u"etc", root, kFolderType);
    {
        TableReadHold hold(FileTable.Lock());
        // A rebuilt table has no file yet, so auto-save stays off until the first save binds it to
        // one.
        EXPECT_FALSE(FileTable.Table().AutoSave());
    }
    ASSERT_EQ(SaveFileTable(db_), 1);
    {
        TableReadHold hold(FileTable.Lock());
        EXPECT_TRUE(FileTable.Table().AutoSave());
        EXPECT_EQ(FileTable.Table().Path(), db_);
        EXPECT_FALSE(FileTable.Table().IsDirty());
    }
    // A change after the save (a boost) is pending for the write-back at exit.
    EXPECT_EQ(BoostRecordPriority(root), 1);
    {
        TableReadHold hold(FileTable.Lock());
        EXPECT_TRUE(FileTable.Table().IsDirty());
    }

    // The next start loads it.
    testing_util::ResetFileTable();
    EXPECT_EQ(LoadOrCreateFileTable(db_, 0), 1);
    EXPECT_EQ(GetRecordCount(), 2);
    // Ids survive the round trip: etc, added second, is still id 1.
    EXPECT_EQ(GetRecordText(1), u"etc");
    EXPECT_EQ(GetParentId(1), root);
    EXPECT_EQ(GetRecordType(root), kFolderType);
}

// A search reads the table while it is saved: a save of a large table takes seconds, and
// keystrokes must not wait for it. A change waits until it is written.
TEST_F(FileTableTest, SearchesReadTheTableWhileItIsSaved) {
    EXPECT_EQ(LoadOrCreateFileTable(db_, 1), 0);
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    // Static, so the captureless hook can reach these and the writer without captures.
    static std::atomic<bool> readDuringSave{false};
    static std::atomic<bool> writeDuringSave{false};
    static std::thread writer;  // enters once the save is over
    readDuringSave = writeDuringSave = false;
    // Called inside the save, before anything is written.
    SetTableSaveCheck([](std::u16string_view) {
        std::promise<void> read;
        std::future<void> readDone = read.get_future();
        // If the save held readers out, this reader would block and the 60-second wait would time
        // out.
        std::thread reader([&read] {
            TableReadHold hold(FileTable.Lock());
            read.set_value();
        });
        readDuringSave = readDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        reader.join();
        // Shared so the promise outlives the hook's frame: the writer thread is still waiting for
        // the lock when the hook returns.
        auto written = std::make_shared<std::promise<void>>();
        std::future<void> writeDone = written->get_future();
        writer = std::thread([written] {
            TableWriteHold hold(FileTable.Lock());
            written->set_value();
        });
        // 200 ms is long enough for a write hold to go through if the save let writers in.
        writeDuringSave =
            writeDone.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        return 0;
    });
    const int32_t saved = SaveFileTable(db_);
    SetTableSaveCheck(nullptr);
    // The writer gets its hold only after the save releases the lock; joining here makes sure it
    // has finished before the checks and the boost.
    writer.join();
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(readDuringSave.load()) << "a search waited for the save";
    EXPECT_FALSE(writeDuringSave.load()) << "a change went in while the table was saved";
    EXPECT_EQ(BoostRecordPriority(root), 1);
}

TEST_F(FileTableTest, SizesAndTimesTakeFourBytesAndSaveAsTheyLoaded) {
    ASSERT_EQ(LoadOrCreateFileTable(db_, 1), 0);
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    // Sizes -1, 123 and 6·2³² (beyond 32 bits); times as day counts, one carrying a millisecond
    // (0.001/86400 of a day), all expected back exactly from 4-byte cells.
    const std::pair<int64_t, double> values[] = {
        {-1, 45000.5}, {123, 45000.25 + 0.001 / 86400}, {int64_t{6} << 32, 0.0}};
    {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        EXPECT_EQ(table.CellSize(FileFieldIndex.文件大小), 4) << "a new table too";
        for (const auto& [size, time] : values) {
            // Made right after the root, so these take ids root + 1, + 2, + 3, which the read-back
            // relies on.
            const int32_t id = table.NewRecordId();
            table.SetValue(id, FileFieldIndex.名称, std::u16string_view(u"f"));
            table.SetValue(id, FileFieldIndex.父索引, &root, sizeof root);
            table.SetValue(id, FileFieldIndex.文件大小, &size, sizeof size);
            table.SetValue(id, FileFieldIndex.修改时间, &time, sizeof time);
        }
    }
    ASSERT_EQ(SaveFileTable(db_), 1);
    const auto saved = dir_ / "lunq_1.0.db";
    const auto copy = dir_ / "copy.db";
    // The reload and re-save work on a copy, so the bytes can be compared with the first save.
    std::filesystem::copy_file(saved, copy);

    testing_util::ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Utf8ToUtf16(copy.string()), 0), 1);
    {
        TableReadHold hold(FileTable.Lock());
        const MemTable& table = FileTable.Table();
        EXPECT_EQ(table.CellSize(FileFieldIndex.文件大小), 4);
        EXPECT_EQ(table.CellSize(FileFieldIndex.修改时间), 4);
        const FileColumns c = ViewFileColumns(table);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.sizes.Int64(root + 1 + i), values[i].first);
            EXPECT_EQ(c.times.Double(root + 1 + i), values[i].second);
        }
    }
    ASSERT_EQ(SaveFileTable(Utf8ToUtf16(copy.string())), 1);
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Loading and saving again must give the same bytes, so no value changes on the round trip.
    EXPECT_EQ(bytes(copy), bytes(saved));
}

TEST_F(FileTableTest, AFileOfAnotherSchemaIsRebuilt) {
    {
        MemTable other;
        other.AddField(u"名称", FieldTypeText, 0);  // UTF-16, not UTF-8
        other.AddField(u"父索引", FieldTypeInt32, 0);
        const int32_t id = other.NewRecordId();
        other.SetValue(id, 0, std::u16string_view(u"x"));
        ASSERT_EQ(other.SaveFile(db_), 1);
    }
    // The schema differs (名称 stored as UTF-16 text, no other fields), so nothing loads and an
    // empty table with the file schema takes its place.
    EXPECT_EQ(LoadOrCreateFileTable(db_, 0), 0);
    EXPECT_EQ(GetRecordCount(), 0);
    // 路径特征 is absent from the other file; its having an index shows the file schema was put in
    // place.
    EXPECT_GE(FileFieldIndex.路径特征, 0);
    // A missing file also yields an empty table with the schema, 名称 at index 0.
    EXPECT_EQ(LoadOrCreateFileTable(Utf8ToUtf16((dir_ / "missing.db").string()), 0), 0);
    EXPECT_EQ(FileFieldIndex.名称, 0);
}

}  // namespace
}  // namespace tolvane
