// Damaged table files: every cut and every bad number fails the load cleanly, with its location
// text, an empty table bound to the path, and no read outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/message_box.h"
#include "tabledb/mem_table.h"
#include "tabledb/table_file_test_util.h"

namespace tolvane {
namespace {

using testing_files::Bytes;
using testing_files::ScratchFolder;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

std::u16string Location(int line, std::u16string_view method) {
    std::string digits = std::to_string(line);
    return u"<tabledb/内存数据库>, " + std::u16string(digits.begin(), digits.end()) +
           u", Brask模块.内存数据库.序列化, " + std::u16string(method);
}

// A small valid file with every kind of value, and the positions where its parts begin.
struct Fixture {
    Bytes file;
    size_t dataStart, slot0, text, utf8, fixed, byteCount, bytes, slot1, slot2;

    Fixture() {
        file.I32(5)
            .Field(u"n", FieldTypeInt32, 4, 0)
            .Field(u"t", FieldTypeText, 8, 4)
            .Field(u"u", FieldTypeUtf8Text, 8, 12)
            .Field(u"f", FieldTypeFixedText, 6, 20)
            .Field(u"b", FieldTypeBytes, 8, 26);
        dataStart = file.size();
        file.I32(3);
        slot0 = file.size();
        file.U8(1).I32(7);
        text = file.size();
        file.Text(u"ab");
        utf8 = file.size();
        file.Text(u"名");
        fixed = file.size();
        file.Text(u"xy");
        byteCount = file.size();
        file.I32(2);
        bytes = file.size();
        file.U8(0xAA).U8(0xBB);
        slot1 = file.size();
        file.U8(0);
        slot2 = file.size();
        file.U8(1).I32(9).Text(u"").Text(u"").Text(u"zz").I32(0);
    }
};

struct LoadResult {
    int32_t ok;
    std::u16string error;
    std::vector<MessageBoxRequest> boxes;
};

LoadResult LoadBytes(const std::vector<uint8_t>& bytes, MemTable* keep = nullptr) {
    ScratchFolder dir;
    WriteBytes(dir.File("d.db"), bytes);
    LoadResult result;
    {
        MemTable table;
        MessageBoxRecorder boxes;
        result.ok = table.LoadFile(dir.File16("d.db"), &result.error);
        result.boxes = boxes.Requests();
        if (!result.ok) {
            // A failed load leaves an empty table, changed and bound to no file.
            EXPECT_EQ(table.FieldCount(), 0);
            EXPECT_EQ(table.SlotCount(), 0);
            EXPECT_TRUE(table.IsDirty());
            EXPECT_TRUE(table.Path().empty());
        }
        if (keep) keep->CopyFrom(table);
    }
    // Whatever it held, the file is as it was once the table is gone.
    EXPECT_EQ(ReadBytes(dir.File("d.db")), bytes);
    return result;
}

TEST(TableFileCorruption, FixtureLoads) {
    Fixture f;
    MemTable table;
    LoadResult result = LoadBytes(f.file.get(), &table);
    ASSERT_EQ(result.ok, 1) << std::string(result.error.begin(), result.error.end());
    EXPECT_EQ(table.GetText(0, 1), u"ab");
    EXPECT_EQ(table.GetText(0, 2), u"名");
    EXPECT_EQ(table.GetText(0, 3), u"xy");
    EXPECT_EQ(table.GetInt32(2, 0), 9);
    EXPECT_EQ(table.GetText(2, 3), u"zz");
    EXPECT_FALSE(table.IsLive(1));
}

TEST(TableFileCorruption, EveryCutFailsWithItsLocation) {
    Fixture f;
    struct Case {
        size_t length;
        int line;
        std::u16string_view method;
    };
    const std::u16string_view fields = u"加载字段", data = u"加载数据";
    const Case cases[] = {
        {1, 1596, fields},              // the field count is cut off
        {4, 1596, fields},              // no length word for the first field
        {6, 1596, fields},              // a length word cut off
        {8, 1603, fields},              // nothing after the length word
        {20, 1603, fields},             // a definition image cut off
        {f.dataStart, 1629, data},      // no data section
        {f.dataStart + 2, 1629, data},  // the slot count cut off
        {f.slot0, 1639, data},          // no slot byte
        {f.slot0 + 3, 1639, data},      // the int32 cut off
        {f.text + 3, 1655, data},       // a type-7 text without its NUL
        {f.utf8 + 2, 1672, data},       // a type-8 text without its NUL
        {f.fixed + 5, 1663, data},      // a type-9 area cut off
        {f.byteCount + 3, 1678, data},  // a byte count cut off
        {f.bytes + 1, 1683, data},      // bytes cut off
        {f.slot1, 1639, data},          // the second slot missing
        {f.slot2, 1639, data},          // the third slot missing
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(f.file.get().begin(), f.file.get().begin() + c.length);
        LoadResult result = LoadBytes(bytes);
        EXPECT_EQ(result.ok, 0) << "cut at " << c.length;
        EXPECT_EQ(result.error, Location(c.line, c.method)) << "cut at " << c.length;
        EXPECT_EQ(result.boxes.empty(), c.line != 1639) << "cut at " << c.length;
    }
    // The message that comes before a missing slot: position, size, slot count and id.
    std::vector<uint8_t> bytes(f.file.get().begin(), f.file.get().begin() + f.slot2);
    LoadResult result = LoadBytes(bytes);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, u"信息:");
    std::string expected = std::to_string(f.slot2) + "___" + std::to_string(f.slot2) + "__3___2";
    EXPECT_EQ(result.boxes[0].text, std::u16string(expected.begin(), expected.end()));
}

TEST(TableFileCorruption, EveryPrefixFailsCleanly) {
    Fixture f;
    const std::vector<uint8_t>& whole = f.file.get();
    for (size_t length = 1; length < whole.size(); ++length) {
        LoadResult result = LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        EXPECT_EQ(result.ok, 0) << "cut at " << length;
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(TableFileCorruption, DamagedNumbersFailTheLoad) {
    auto withField = [](auto&& field) {
        Bytes b;
        b.I32(1);
        field(b);
        b.I32(1).U8(1).I32(1);
        return b.get();
    };
    const std::u16string image = Location(1603, u"加载字段");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::u16string error;
    };
    const Case cases[] = {
        {"size does not fit the type",
         withField([](Bytes& b) { b.Field(u"n", FieldTypeInt32, 100, 0); }), image},
        {"odd fixed-text size",
         withField([](Bytes& b) { b.Field(u"f", FieldTypeFixedText, 5, 0); }), image},
        {"negative unknown-type size", withField([](Bytes& b) { b.Field(u"x", 11, -4, 0); }),
         image},
        {"field 0 not at offset 0",
         withField([](Bytes& b) { b.Field(u"n", FieldTypeInt32, 4, 1000); }), image},
        {"negative name byte count",
         withField([](Bytes& b) { b.I32(21).I32(-8).Text(u"n").U8(3).I32(4).I32(0).I32(0); }),
         image},
        {"name byte count beyond the image",
         withField([](Bytes& b) { b.I32(21).I32(4000).Text(u"n").U8(3).I32(4).I32(0).I32(0); }),
         image},
        {"negative image length", withField([](Bytes& b) { b.I32(-21); }), image},
        {"image length beyond the file", withField([](Bytes& b) { b.I32(1 << 30).I32(4); }), image},
        {"negative byte count",
         Bytes().I32(1).Field(u"b", FieldTypeBytes, 8, 0).I32(1).U8(1).I32(-5).get(),
         Location(1683, u"加载数据")},
    };
    for (const Case& c : cases) {
        LoadResult result = LoadBytes(c.bytes);
        EXPECT_EQ(result.ok, 0) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
    }
}

TEST(TableFileCorruption, HugeSlotCountFailsAtTheEndOfTheFile) {
    LoadResult result =
        LoadBytes(Bytes().I32(1).Field(u"n", FieldTypeInt8, 1, 0).I32(INT32_MAX).U8(0).get());
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.error, Location(1639, u"加载数据"));
    EXPECT_EQ(result.boxes.size(), 1u);
}

// A slot count that does not account for the file's bytes is damage, never a shorter table:
// the records it no longer covers would be lost without a word.
TEST(TableFileCorruption, SlotsThatDoNotAccountForEveryByteFailTheLoad) {
    Fixture f;
    const std::u16string countBad = Location(1632, u"加载数据");
    const std::u16string leftOver = Location(1645, u"加载数据");
    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> bytes = f.file.get();
        std::memcpy(&bytes[f.dataStart], &count, 4);
        return bytes;
    };
    std::vector<uint8_t> trailing = f.file.get();
    trailing.insert(trailing.end(), {1, 2, 3});
    std::vector<uint8_t> zeroed = f.file.get();  // the last record's bytes zeroed: empty slots
    std::fill(zeroed.begin() + long(f.slot2), zeroed.end(), 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::u16string error;
    } const cases[] = {
        {"a negative count", withCount(-1), countBad},
        {"a count of zero before records", withCount(0), leftOver},
        {"a count that stops early", withCount(2), leftOver},
        {"bytes after the last slot", trailing, leftOver},
        {"zeroed records read as empty slots", zeroed, leftOver},
    };
    for (const Case& c : cases) {
        LoadResult result = LoadBytes(c.bytes);
        EXPECT_EQ(result.ok, 0) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
        EXPECT_TRUE(result.boxes.empty()) << c.what;
    }
    // An empty table is a count of zero with nothing after it.
    std::vector<uint8_t> empty(f.file.get().begin(), f.file.get().begin() + long(f.dataStart));
    empty.insert(empty.end(), {0, 0, 0, 0});
    EXPECT_EQ(LoadBytes(empty).ok, 1);
}

// An unknown type code says so once and fails, however many records the file holds.
TEST(TableFileCorruption, UnknownTypeFailsOnceWithOneMessage) {
    Bytes file;
    file.I32(2).Field(u"n", FieldTypeInt32, 4, 0).Field(u"odd", 11, 0, 4).I32(1000);
    for (int i = 0; i < 1000; ++i)
        file.U8(1).I32(i);
    LoadResult result = LoadBytes(file.get());
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.error, Location(1639, u"加载数据"));
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, u"我擦?啥类型?");
    EXPECT_EQ(result.boxes[0].caption, u"信息:");

    // Without records nothing needs reading: the schema loads.
    Bytes schemaOnly;
    schemaOnly.I32(1).Field(u"odd", 11, 0, 0).I32(0);
    EXPECT_EQ(LoadBytes(schemaOnly.get()).ok, 1);
}

// Random damage anywhere: the load may succeed or fail, but never reads outside the file.
TEST(TableFileCorruption, RandomDamageNeverCrashes) {
    Fixture f;
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = f.file.get();
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        LoadResult result = LoadBytes(bytes);
        if (!result.ok) {
            EXPECT_FALSE(result.error.empty());
        }
    }
}

}  // namespace
}  // namespace tolvane
