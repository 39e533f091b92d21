#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/message_box.h"
#include "platform/unprivileged_test_util.h"
#include "tabledb/mem_table.h"
#include "tabledb/table_file.h"
#include "tabledb/table_file_format.h"
#include "tabledb/table_file_test_util.h"

namespace tolvane {
namespace {

using testing_files::Bytes;
using testing_files::ReadBytes;
using testing_files::ScratchFolder;
using testing_files::WriteBytes;

const std::u16string kOpenMessage =
    u"打开文件失败!可能是文件不存在,或者没有读取权限!\r\n\r\n文件路径:";

std::vector<uint8_t> SavedBytes(MemTable& table, const ScratchFolder& dir) {
    EXPECT_EQ(table.SaveFile(dir.File16("t.db")), 1);
    return ReadBytes(dir.File("t.db"));
}

TEST(TableFileForm, EmptyTableIsTwoZeroWords) {
    ScratchFolder dir;
    MemTable table;
    EXPECT_EQ(SavedBytes(table, dir), std::vector<uint8_t>(8, 0));
    MemTable loaded;
    std::u16string error;
    EXPECT_EQ(loaded.LoadFile(dir.File16("t.db"), &error), 1)
        << std::string(error.begin(), error.end());
    EXPECT_EQ(loaded.FieldCount(), 0);
    EXPECT_EQ(loaded.SlotCount(), 0);
    EXPECT_FALSE(loaded.IsDirty());
}

TEST(TableFileForm, FieldDefinitionImage) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    const std::vector<uint8_t> expected = {
        1,    0,    0,    0,                             // field count
        23,   0,    0,    0,                             // image length
        6,    0,    0,    0,                             // name bytes with the NUL unit
        0x0D, 0x54, 0xF0, 0x79, 0, 0,                    // 名称
        8,                                               // type
        8,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  // size, offset, indexed
        0,    0,    0,    0,                             // no slots
    };
    EXPECT_EQ(SavedBytes(table, dir), expected);
}

TEST(TableFileForm, RecordValuesAndEmptySlots) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"n", FieldTypeInt32, 0);
    table.AddField(u"t", FieldTypeText, 0);
    for (int i = 0; i < 2; ++i)
        table.NewRecordId();
    int32_t five = 5;
    table.SetValue(1, 0, &five, 4);
    table.SetValue(1, 1, u"ab");
    table.DeleteRecord(0);  // never filled: an empty slot either way
    std::vector<uint8_t> bytes = SavedBytes(table, dir);
    const std::vector<uint8_t> data = {
        2,    0, 0,    0,        // slot count
        0,                       // slot 0 empty
        1,    5, 0,    0, 0,     // slot 1: the int32
        0x61, 0, 0x62, 0, 0, 0,  // and "ab" with its NUL unit
    };
    ASSERT_GE(bytes.size(), data.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - data.size(), bytes.end()), data);

    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
    EXPECT_EQ(loaded.GetText(1, 1), u"ab");
    EXPECT_EQ(loaded.NewRecordId(), 0) << "the empty slot is reused first";
}

TEST(TableFileForm, ByteStringsAtTheEndAndEmpty) {
    ScratchFolder dir;
    const auto file = Bytes()
                          .I32(1)
                          .Field(u"b", FieldTypeBytes, 8, 0)
                          .I32(2)
                          .U8(1)
                          .I32(0)  // empty value: the count alone
                          .U8(1)
                          .I32(3)
                          .U8(7)
                          .U8(8)
                          .U8(9);  // ends exactly at the end of the file
    WriteBytes(dir.File("b.db"), file.get());
    MemTable table;
    std::u16string error;
    ASSERT_EQ(table.LoadFile(dir.File16("b.db"), &error), 1);
    EXPECT_EQ(table.GetFieldPointer(0, 0)[0], 0) << "empty loads as null";
    const uint8_t* block = *reinterpret_cast<uint8_t* const*>(table.GetFieldPointer(1, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 7), (std::vector<uint8_t>{3, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(SavedBytes(table, dir), file.get()) << "saving gives the same bytes back";
}

TEST(TableFileForm, RoundTripKeepsIdsSlotsAndEveryType) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"i8", FieldTypeInt8, 0);
    table.AddField(u"i16", FieldTypeInt16, 0);
    table.AddField(u"i32", FieldTypeInt32, 0);
    table.AddField(u"on", FieldTypeBool, 0);
    table.AddField(u"i64", FieldTypeInt64, 0);
    table.AddField(u"d", FieldTypeDouble, 0);
    table.AddField(u"text", FieldTypeText, 0);
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    table.AddField(u"fix", FieldTypeFixedText, 5);
    table.AddField(u"blob", FieldTypeBytes, 0);
    const std::u16string names[] = {u"中文名字.txt", u"readme", u"", u"𝄞 clef", u"a\u00e9"};
    for (int32_t i = 0; i < 40; ++i) {
        const int32_t id = table.NewRecordId();
        int8_t a = int8_t(-i);
        int16_t b = int16_t(-1000 * i);
        int32_t c = i * 100000;
        uint8_t on = i % 2;
        int64_t e = -(int64_t{1} << 40) * i;
        double f = i / 3.0;
        table.SetValue(id, 0, &a, 1);
        table.SetValue(id, 1, &b, 2);
        table.SetValue(id, 2, &c, 4);
        table.SetValue(id, 3, &on, 1);
        table.SetValue(id, 4, &e, 8);
        table.SetValue(id, 5, &f, 8);
        table.SetValue(id, 6, names[i % 5]);
        table.SetValue(id, 7, names[(i + 1) % 5]);
        table.SetValue(id, 8, std::u16string(size_t(i % 6), u'x'));
        table.SetValue(id, 9, &c, i % 3 == 0 ? 0 : 4);
    }
    for (int32_t id : {17, 3, 39, 0})
        table.DeleteRecord(id);
    ASSERT_EQ(table.SaveFile(dir.File16("r.db")), 1);
    EXPECT_FALSE(table.IsDirty());

    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("r.db")), 1);
    ASSERT_EQ(loaded.Fields(), table.Fields());
    ASSERT_EQ(loaded.SlotCount(), 40);
    EXPECT_EQ(loaded.RecordCount(), 36);
    for (int32_t id = 0; id < 40; ++id) {
        ASSERT_EQ(loaded.IsLive(id), table.IsLive(id)) << id;
        if (!table.IsLive(id)) continue;
        for (int32_t field = 0; field < 10; ++field) {
            EXPECT_EQ(loaded.GetText(id, field), table.GetText(id, field)) << id << "/" << field;
            EXPECT_EQ(loaded.GetDouble(id, field), table.GetDouble(id, field));
        }
        // Number fields keep their exact bytes.
        for (int32_t field = 0; field < 6; ++field) {
            EXPECT_EQ(std::memcmp(loaded.GetFieldPointer(id, field), table.GetFieldPointer(id, field),
                                  size_t(table.CellSize(field))),
                      0)
                << id << "/" << field;
        }
    }
    // Freed slots come back in ascending id order after a load.
    EXPECT_EQ(loaded.NewRecordId(), 0);
    EXPECT_EQ(loaded.NewRecordId(), 3);
    EXPECT_EQ(loaded.NewRecordId(), 17);
    EXPECT_EQ(loaded.NewRecordId(), 39);
}

// File names that are not UTF-8 keep each of their bytes (as lone surrogates in UTF-16), in
// the table and through its file.
TEST(TableFileForm, Utf8TextsKeepBytesThatAreNotUtf8) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    const std::string names[] = {"bad\xff", "bad\xfe", "\xe4\xb8", "ok 中"};
    for (const std::string& name : names)
        table.SetValue(table.NewRecordId(), 0, Utf8ToUtf16Lossless(name));
    ASSERT_EQ(table.SaveFile(dir.File16("t.db")), 1);
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
    for (int32_t id = 0; id < 4; ++id) {
        EXPECT_EQ(Utf16ToUtf8(loaded.GetText(id, 0)), names[id]) << id;
        EXPECT_STREQ(loaded.GetUtf8(id, 0), names[id].c_str());
    }
}

TEST(TableFileForm, LargeTableIsWrittenInSeveralPieces) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"t", FieldTypeText, 0);
    table.AddField(u"n", FieldTypeInt32, 0);
    const std::u16string text(40, u'w');  // 82 bytes a record: 5 MiB after ~64,000 records
    for (int32_t i = 0; i < 150000; ++i) {
        int32_t id = table.NewRecordId();
        table.SetValue(id, 0, text);
        table.SetValue(id, 1, &i, 4);
    }
    ASSERT_EQ(table.SaveFile(dir.File16("big.db")), 1);
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("big.db")), 1);
    ASSERT_EQ(loaded.RecordCount(), 150000);
    for (int32_t id : {0, 64000, 149999}) {
        EXPECT_EQ(loaded.GetInt32(id, 1), id);
        EXPECT_EQ(loaded.GetText(id, 0), text);
    }
}

// A large table's slots are turned into bytes on several threads in runs: the data section must
// still be every slot in order, byte for byte, across the runs' and rounds' seams (records of
// varied length, empty slots, names in UTF-8 written as UTF-16).
TEST(TableFileForm, LargeTableDataSectionIsEverySlotInOrder) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    table.AddField(u"n", FieldTypeInt32, 0);
    constexpr int32_t kSlots = 300001;  // several rounds of runs, the last one partly filled
    const auto nameOf = [](int32_t i) {
        return i % 5 == 0 ? std::string() : std::string(1 + i % 37, static_cast<char>('a' + i % 26)) + "中";
    };
    std::vector<uint8_t> expected = {kSlots & 0xFF, (kSlots >> 8) & 0xFF, kSlots >> 16, 0};
    for (int32_t i = 0; i < kSlots; ++i) {
        const int32_t id = table.NewRecordId();
        if (i % 7 == 3) {
            table.DeleteRecord(id);
            continue;
        }
        table.SetUtf8(id, 0, nameOf(i));
        table.SetValue(id, 1, &i, 4);
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        if (i % 7 == 3) {
            expected.push_back(0);
            continue;
        }
        expected.push_back(1);
        for (char16_t unit : Utf8ToUtf16(nameOf(i))) {
            expected.push_back(static_cast<uint8_t>(unit & 0xFF));
            expected.push_back(static_cast<uint8_t>(unit >> 8));
        }
        expected.insert(expected.end(), {0, 0});
        for (int shift = 0; shift < 32; shift += 8)
            expected.push_back(static_cast<uint8_t>(i >> shift));
    }
    const std::vector<uint8_t> bytes = SavedBytes(table, dir);
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(bytes.size(), SavedBytes(table, dir).size());
    const std::vector<uint8_t> data(bytes.end() - static_cast<ptrdiff_t>(expected.size()), bytes.end());
    const auto firstDifference = std::mismatch(data.begin(), data.end(), expected.begin()).first;
    EXPECT_EQ(firstDifference - data.begin(), data.end() - data.begin());
}

// A load gives back the file's pages it has read as it goes; every record, also those read on
// both sides of such a point, must come back whole.
TEST(TableFileLoad, EveryRecordOfAFileBeyondSeveralMiBComesBackWhole) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"t", FieldTypeText, 0);
    table.AddField(u"n", FieldTypeInt64, 0);
    auto textOf = [](int32_t i) {
        std::u16string text = Utf8ToUtf16(std::to_string(i));
        text.resize(40, static_cast<char16_t>(u'a' + i % 26));
        return text;
    };
    constexpr int32_t kRecords = 250000;  // about 23 MB
    for (int32_t i = 0; i < kRecords; ++i) {
        const int32_t id = table.NewRecordId();
        const int64_t n = int64_t{i} * 1000003;
        table.SetValue(id, 0, textOf(i));
        table.SetValue(id, 1, &n, 8);
    }
    ASSERT_EQ(table.SaveFile(dir.File16("big.db")), 1);
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("big.db")), 1);
    ASSERT_EQ(loaded.RecordCount(), kRecords);
    int32_t wrong = 0;
    for (int32_t id = 0; id < kRecords; ++id) {
        wrong +=
            loaded.GetText(id, 0) != textOf(id) || loaded.GetInt64(id, 1) != int64_t{id} * 1000003;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TableFileLoad, FailuresToOpenLeaveTheTableAsItWasAndUnbound) {
    ScratchFolder dir;
    WriteBytes(dir.File("empty.db"), {});
    const struct {
        const char* name;
        TableLoadStatus status;
    } cases[] = {{"missing.db", TableLoadStatus::Missing}, {"empty.db", TableLoadStatus::Damaged}};
    for (const auto& c : cases) {
        MemTable table;
        table.AddField(u"keep", FieldTypeInt32, 0);
        table.NewRecordId();
        std::u16string error;
        TableLoadStatus status = TableLoadStatus::Loaded;
        EXPECT_EQ(table.LoadFile(dir.File16(c.name), &error, &status), 0) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(error, kOpenMessage + dir.File16(c.name));
        EXPECT_EQ(table.FieldCount(), 1) << "the schema stays";
        EXPECT_EQ(table.SlotCount(), 1);
        EXPECT_TRUE(table.Path().empty()) << "a failed load binds nothing";
        EXPECT_FALSE(table.AutoSave());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db"))) << "nothing was written back";
    EXPECT_EQ(std::filesystem::file_size(dir.File("empty.db")), 0u);
}

// Only a regular file is read. Whatever else stands at the path is refused at once as unreadable,
// the table left as it was: a FIFO nobody writes to (read-only, so that the open cannot take it for
// reading and writing), a device, a folder.
TEST(TableFileLoad, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    ScratchFolder dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.db").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.File("device.db").c_str()), 0);
    std::filesystem::create_directory(dir.File("folder.db"));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), testing::kUnprivilegedUser, 0), 0);
        ASSERT_EQ(::chown(dir.File("fifo.db").c_str(), testing::kUnprivilegedUser, 0), 0);
    }
    // Should the load wait for a writer after all, one comes after a while, so that the test
    // ends and says so.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool rescued = false;
    std::thread rescuer([&] {
        std::unique_lock hold(lock);
        if (done.wait_for(hold, std::chrono::seconds(20), [&] { return finished; })) return;
        rescued = true;
        ::chmod(dir.File("fifo.db").c_str(), 0666);
        const int writer = ::open(dir.File("fifo.db").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        hold.unlock();
        done.wait(hold, [&] { return finished; });
        if (writer >= 0) ::close(writer);
    });
    const std::string outcome = testing::RunUnprivileged([&]() -> std::string {
        std::string said;
        for (const char* name : {"fifo.db", "device.db", "folder.db"}) {
            MemTable table;
            table.AddField(u"keep", FieldTypeInt32, 0);
            table.NewRecordId();
            std::u16string error;
            TableLoadStatus status = TableLoadStatus::Loaded;
            const int32_t loaded = table.LoadFile(dir.File16(name), &error, &status);
            if (loaded != 0 || status != TableLoadStatus::Unreadable ||
                error != kOpenMessage + dir.File16(name) || table.FieldCount() != 1 ||
                table.SlotCount() != 1 || table.AutoSave()) {
                said += std::string(name) + " not refused as unreadable; ";
            }
        }
        return said.empty() ? "ok" : said;
    });
    {
        std::lock_guard hold(lock);
        finished = true;
    }
    done.notify_all();
    rescuer.join();
    EXPECT_EQ(outcome, "ok");
    EXPECT_FALSE(rescued) << "the load waited for a writer of the FIFO";
}

// A second process loading the database while another holds it must neither take the busy file
// for damage nor write over it later.
TEST(TableFileLoad, AFileHeldByAnotherLoadIsWaitedForAndNeverWritten) {
    ScratchFolder dir;
    const std::string path = dir.File("held.db");
    {
        MemTable table;
        table.AddField(u"n", FieldTypeInt32, 0);
        int32_t v = 7;
        table.SetValue(table.NewRecordId(), 0, &v, 4);
        ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
    }
    const std::vector<uint8_t> good = ReadBytes(path);
    const int64_t defaultWait = LoadLockWait();
    SetLoadLockWait(300);
    {
        const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        MemTable table;
        std::u16string error;
        TableLoadStatus status = TableLoadStatus::Loaded;
        EXPECT_EQ(table.LoadFile(Utf8ToUtf16(path), &error, &status), 0);
        EXPECT_EQ(status, TableLoadStatus::Busy);
        EXPECT_EQ(error, u"数据库文件正被另一个进程使用, 没有读取也不会改写它.\r\n\r\n文件路径:" +
                             Utf8ToUtf16(path));
        EXPECT_TRUE(table.Path().empty());
        // What the program does next (an empty table with its schema) is not written back.
        table.AddField(u"n", FieldTypeInt32, 0);
        table.NewRecordId();
        ::close(holder);
    }
    EXPECT_EQ(ReadBytes(path), good);

    // A hold that ends while the load waits: the load goes on and succeeds.
    SetLoadLockWait(defaultWait);
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::thread release([holder] {
        // Stands for the other process's load, which holds the file this long.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(holder);
    });
    MemTable table;
    TableLoadStatus status = TableLoadStatus::Busy;
    EXPECT_EQ(table.LoadFile(Utf8ToUtf16(path), nullptr, &status), 1);
    release.join();
    EXPECT_EQ(status, TableLoadStatus::Loaded);
    EXPECT_EQ(table.GetInt32(0, 0), 7);
}

// A database the user made read-only is whole: it loads, and the table's save replaces it.
TEST(TableFileLoad, AReadOnlyFileLoadsAndIsReplacedBySaving) {
    ScratchFolder dir;
    const std::string path = dir.File("ro.db");
    {
        MemTable table;
        table.AddField(u"n", FieldTypeInt32, 0);
        int32_t v = 7;
        table.SetValue(table.NewRecordId(), 0, &v, 4);
        ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    // Root may write any file: the load runs as an ordinary user, who owns the folder.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), testing::kUnprivilegedUser, 0), 0);
        ASSERT_EQ(::chown(path.c_str(), testing::kUnprivilegedUser, 0), 0);
    }
    const std::string outcome = testing::RunUnprivileged([&]() -> std::string {
        MemTable table;
        TableLoadStatus status = TableLoadStatus::Damaged;
        if (table.LoadFile(Utf8ToUtf16(path), nullptr, &status) != 1) return "not loaded";
        if (status != TableLoadStatus::Loaded || table.GetInt32(0, 0) != 7) return "wrong";
        int32_t v = 8;
        table.SetValue(table.NewRecordId(), 0, &v, 4);
        if (table.SaveFile() != 1) return "not saved";
        MemTable again;
        return again.LoadFile(Utf8ToUtf16(path)) == 1 && again.GetInt32(1, 0) == 8 ? "ok"
                                                                                  : "not replaced";
    });
    EXPECT_EQ(outcome, "ok");
}

TEST(TableFileSave, OnlyATableThatLoadedItsFileWritesItselfBack) {
    ScratchFolder dir;
    const std::string path = dir.File("bound.db");
    {
        MemTable never;  // not bound to a file: never written
        never.AddField(u"n", FieldTypeInt32, 0);
        EXPECT_EQ(never.LoadFile(Utf8ToUtf16(path)), 0);
        int32_t v = 1;
        never.SetValue(never.NewRecordId(), 0, &v, 4);
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "a failed load binds nothing";
    {
        MemTable table;
        table.AddField(u"n", FieldTypeInt32, 0);
        ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
    }
    {
        MemTable table;
        ASSERT_EQ(table.LoadFile(Utf8ToUtf16(path)), 1);
        int32_t v = 42;
        table.SetValue(table.NewRecordId(), 0, &v, 4);
    }
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(Utf8ToUtf16(path)), 1);
    EXPECT_EQ(loaded.GetInt32(0, 0), 42);
    EXPECT_EQ(loaded.SaveFile(), 1) << "without a path the table's own is used";
    EXPECT_EQ(MemTable().SaveFile(), 0) << "no path at all";

    // A damaged file read into a bound table empties it and unbinds it: its own file is not
    // replaced by the empty table.
    WriteBytes(dir.File("damaged.db"), {1, 0, 0, 0});
    const std::vector<uint8_t> before = ReadBytes(path);
    {
        MemTable table;
        ASSERT_EQ(table.LoadFile(Utf8ToUtf16(path)), 1);
        TableLoadStatus status = TableLoadStatus::Loaded;
        EXPECT_EQ(table.LoadFile(dir.File16("damaged.db"), nullptr, &status), 0);
        EXPECT_EQ(status, TableLoadStatus::Damaged);
        EXPECT_TRUE(table.Path().empty());
        EXPECT_TRUE(table.IsDirty());
    }
    EXPECT_EQ(ReadBytes(path), before);
}

// A save that cannot complete reports it, keeps the table changed and leaves the old file whole.
// The file's modification time carries the owner's stamp: a save gives it the stamp, the file's
// bytes stay the same, and a load reads it back; without a stamp the file keeps its save's time.
TEST(TableFileSave, TheFileTimeCarriesTheStamp) {
    ScratchFolder dir;
    const auto fileTime = [&dir] {
        struct stat st {};
        EXPECT_EQ(stat(dir.File("t.db").c_str(), &st), 0);
        return static_cast<int64_t>(st.st_mtim.tv_sec);
    };
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    const std::vector<uint8_t> unstamped = SavedBytes(table, dir);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(fileTime(), now - 60);
    EXPECT_FALSE(table.HasFileStamp());
    for (const int64_t stamp : {int64_t{1000000000}, int64_t{7258118400}}) {  // 2001, 2200
        table.SetFileStamp(stamp);
        EXPECT_EQ(SavedBytes(table, dir), unstamped);
        EXPECT_EQ(fileTime(), stamp);
        MemTable loaded;
        ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
        EXPECT_EQ(loaded.LoadedFileTime(), stamp);
    }
}

// The note goes with the file and leaves its bytes as they were: a reader that knows nothing of
// it loads the same table. A file without one (written before notes, or by such a reader) gives
// an empty note, and an empty note writes none.
TEST(TableFileSave, TheNoteGoesBesideTheBytes) {
    ScratchFolder dir;
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    const std::vector<uint8_t> plain = SavedBytes(table, dir);
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
    EXPECT_EQ(loaded.FileNote(), "");
    const std::string note("1700000000\0/mnt/a\0", 19);
    for (const std::string& written : {note, std::string(3000, 'n')}) {
        table.SetFileNote(written);
        EXPECT_EQ(SavedBytes(table, dir), plain);
        char probe = 0;
        if (getxattr(dir.File("t.db").c_str(), table_file::kFileNoteAttribute, &probe, 0) < 0)
            GTEST_SKIP() << "this file system keeps no extended attributes";
        ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
        EXPECT_EQ(loaded.FileNote(), written);
    }
    table.SetFileNote({});
    SavedBytes(table, dir);
    ASSERT_EQ(loaded.LoadFile(dir.File16("t.db")), 1);
    EXPECT_EQ(loaded.FileNote(), "");
}

TEST(TableFileSave, FailedSaveKeepsTheOldFile) {
    ScratchFolder dir;
    const std::string path = dir.File("keep.db");
    MemTable table;
    table.AddField(u"t", FieldTypeText, 0);
    table.SetValue(table.NewRecordId(), 0, u"first");
    ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
    const std::vector<uint8_t> before = ReadBytes(path);
    for (int i = 0; i < 20000; ++i)
        table.SetValue(table.NewRecordId(), 0, u"more and more text");
    ASSERT_TRUE(table.IsDirty());

    // A full disk: files may not grow beyond 64 KiB while the save runs.
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int cause = 0;
    const int32_t saved = table.SaveFile(Utf8ToUtf16(path), &cause);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(cause, EFBIG) << "the failed write's own cause";
    EXPECT_TRUE(table.IsDirty());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left behind";

    EXPECT_EQ(table.SaveFile(dir.File16("no/such/folder/x.db"), &cause), 0);
    EXPECT_EQ(cause, ENOENT);
    EXPECT_TRUE(table.IsDirty());
    // A folder the user may not write to (root may write anywhere: the save runs as nobody).
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const std::string denied = testing::RunUnprivileged([&] {
        int why = 0;
        return table.SaveFile(Utf8ToUtf16(path), &why) == 0 ? std::string(std::strerror(why))
                                                          : std::string("saved");
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(denied, std::strerror(EACCES));
    EXPECT_EQ(table.SaveFile(Utf8ToUtf16(path), &cause), 1);
    EXPECT_EQ(cause, 0);
    EXPECT_FALSE(table.IsDirty());
}

}  // namespace
}  // namespace tolvane
