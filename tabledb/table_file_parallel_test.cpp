// A large file of the file index's shape read on several threads gives exactly the table the
// validating reader gives; damaged files get exactly that reader's answer.
#include "tabledb/table_file_parallel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string_view>

#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tabledb/mem_table.h"
#include "tabledb/table_file_test_util.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

using testing_files::ReadBytes;
using testing_files::ScratchFolder;
using testing_files::WriteBytes;

// The file index's record: a name with its hash among fixed-size numbers.
constexpr struct {
    const char16_t* name;
    uint8_t type;
} kSchema[] = {{u"名称", FieldTypeUtf8Text}, {u"文件类型", FieldTypeInt8},
               {u"父索引", FieldTypeInt32},  {u"名称哈希值", FieldTypeInt32},
               {u"文件大小", FieldTypeInt64}, {u"修改时间", FieldTypeDouble},
               {u"优先级", FieldTypeInt16},   {u"名称特征", FieldTypeInt32},
               {u"路径特征", FieldTypeInt32}};

std::u16string RandomName16(std::mt19937& random) {
    static const std::u16string kPieces[] = {u"readme", u".txt", u"中文资料", u"a",
                                             u"\U0001D11E", u"\xDCFF", u"\xD800", u"x y"};
    const int kind = int(random() % 50);
    if (kind == 0) return u"";
    // Now and then a name longer than a thread's stretch of the file.
    if (kind == 1) return std::u16string(3000 + random() % 3000, u'长');
    std::u16string name;
    for (size_t n = 1 + random() % 5; n > 0; --n)
        name += kPieces[random() % std::size(kPieces)];
    return name;
}

// A table of `records` slots, some of them freed (alone and in runs), saved to `path`.
void SaveRandomTable(const std::string& path, int32_t records, uint32_t seed) {
    std::mt19937 random(seed);
    MemTable table;
    for (const auto& field : kSchema)
        table.AddField(field.name, field.type, 0);
    for (int32_t i = 0; i < records; ++i) {
        const int32_t id = table.NewRecordId();
        const std::u16string name = RandomName16(random);
        const int8_t type = int8_t(random());
        const int32_t parent = int32_t(random() % (i + 1)) - 1;
        const int32_t hash = int32_t(TextCrc32(name));
        // Sizes and times that narrow cells hold in a code and ones they keep whole.
        const int64_t size = random() % 8 == 0 ? -1 : int64_t(random()) << (random() % 30);
        const double time = random() % 2 == 0
                                ? double(30000 + random() % 20000) + double(random() % 86400) / 86400.0
                                : random() / 7.0;
        const int16_t priority = int16_t(random());
        const int32_t masks[2] = {int32_t(random()), int32_t(random())};
        table.SetValue(id, 0, name);
        table.SetValue(id, 1, &type, 1);
        table.SetValue(id, 2, &parent, 4);
        table.SetValue(id, 3, &hash, 4);
        table.SetValue(id, 4, &size, 8);
        table.SetValue(id, 5, &time, 8);
        table.SetValue(id, 6, &priority, 2);
        table.SetValue(id, 7, &masks[0], 4);
        table.SetValue(id, 8, &masks[1], 4);
    }
    for (int32_t i = 0; i < records / 10; ++i) {
        const int32_t from = int32_t(random() % records);
        for (int32_t id = from; id < std::min(records, from + int32_t(random() % 4)); ++id)
            table.DeleteRecord(id);
    }
    ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
}

struct Outcome {
    int32_t ok = 0;
    std::u16string error;
    std::vector<MessageBoxRequest> boxes;
    bool parallel = false;
};

// Loads `path` with files from `threshold` bytes on read on several threads, the fields named in
// `narrow` read into narrow cells.
Outcome Load(const std::string& path, int64_t threshold, MemTable& table,
             std::span<const std::u16string_view> narrow = {}) {
    const int64_t previous = ParallelLoadThreshold();
    SetParallelLoadThreshold(threshold);
    Outcome outcome;
    MessageBoxRecorder boxes;
    const int64_t before = ParallelLoadsDone();
    outcome.ok = table.LoadFile(Utf8ToUtf16(path), &outcome.error, nullptr, narrow);
    outcome.parallel = ParallelLoadsDone() != before;
    outcome.boxes = boxes.Requests();
    SetParallelLoadThreshold(previous);
    return outcome;
}

void ExpectSameTables(const MemTable& a, const MemTable& b) {
    ASSERT_EQ(a.Fields(), b.Fields());
    ASSERT_EQ(a.SlotCount(), b.SlotCount());
    ASSERT_EQ(a.FreeIds(), b.FreeIds());
    for (int32_t id = 0; id < a.SlotCount(); ++id) {
        ASSERT_EQ(a.IsLive(id), b.IsLive(id)) << id;
        EXPECT_STREQ(a.GetUtf8(id, 0), b.GetUtf8(id, 0)) << id;
        for (int32_t field = 1; field < a.FieldCount(); ++field) {
            const uint8_t* x = a.GetFieldPointer(id, field);
            const uint8_t* y = b.GetFieldPointer(id, field);
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (x) {
                EXPECT_EQ(std::memcmp(x, y, size_t(a.CellSize(field))), 0) << id << "/" << field;
            }
        }
    }
    EXPECT_EQ(a.Names().Used() - a.Names().Garbage(), b.Names().Used() - b.Names().Garbage());
}

TEST(ParallelTableLoad, GivesTheTableOfTheValidatingReader) {
    ScratchFolder dir;
    // Sizes and times read as they are, and read straight into narrow cells (the names of other
    // types are passed over).
    constexpr std::u16string_view kNarrowed[] = {u"文件大小", u"修改时间", u"父索引"};
    const std::span<const std::u16string_view> cases[] = {{}, kNarrowed};
    for (const auto narrow : cases) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", narrow " << narrow.size());
            const std::string path = dir.File("t" + std::to_string(seed) + ".db");
            ASSERT_NO_FATAL_FAILURE(SaveRandomTable(path, 3000 + int32_t(seed) * 700, seed));
            MemTable threads, sequential, wide;
            const Outcome a = Load(path, 0, threads, narrow);
            const Outcome b = Load(path, std::numeric_limits<int64_t>::max(), sequential, narrow);
            ASSERT_EQ(a.ok, 1);
            ASSERT_EQ(b.ok, 1);
            EXPECT_TRUE(a.parallel);
            EXPECT_FALSE(b.parallel);
            ExpectSameTables(threads, sequential);
            // Every value reads back exactly as a load of 8-byte cells has it.
            ASSERT_EQ(Load(path, 0, wide).ok, 1);
            for (int32_t field = 1; field < wide.FieldCount(); ++field) {
                const bool narrowed = field == 4 || field == 5;
                EXPECT_EQ(threads.IsNarrow(field), narrowed && !narrow.empty()) << field;
                if (!narrowed) continue;
                if (!narrow.empty()) {
                    EXPECT_GT(threads.NarrowSideCount(field), 0u) << field;
                }
                const NumberCells x = threads.NumberColumn(field);
                const NumberCells y = wide.NumberColumn(field);
                for (int32_t id = 0; id < wide.SlotCount(); ++id)
                    ASSERT_EQ(x.Bits(id), y.Bits(id)) << id << "/" << field;
            }
            // The table saves back to the same bytes.
            ASSERT_EQ(threads.SaveFile(Utf8ToUtf16(path + ".again")), 1);
            EXPECT_EQ(ReadBytes(path + ".again"), ReadBytes(path));
            ASSERT_EQ(sequential.SaveFile(Utf8ToUtf16(path + ".once")), 1);
            EXPECT_EQ(ReadBytes(path + ".once"), ReadBytes(path));
        }
    }
}

// Records with type 1, parent 0 and zero numbers. From its type on, such a record reads as a
// record with an empty name, whose hash (zero) always fits, and the byte where that one would
// end (the low byte of the next name's second unit) may read as a slot byte: every name here
// is chosen so, its hash's top byte zero and its second unit U+4E00. Where a thread's stretch
// began there, its walk could not join the next stretch and the whole load fell back to the
// one-thread reader.
TEST(ParallelTableLoad, ZeroValuesInsideRecordsAreNotTakenForRecordStarts) {
    ScratchFolder dir;
    const std::string path = dir.File("zeros.db");
    MemTable table;
    for (const auto& field : kSchema)
        table.AddField(field.name, field.type, 0);
    const int8_t type = 1;
    const int32_t zero32 = 0;
    const int64_t zero64 = 0;
    const int16_t zero16 = 0;
    for (uint32_t n = 0; table.SlotCount() < 4000; ++n) {
        const std::u16string name = u"a\u4E00" + Utf8ToUtf16(std::to_string(n));
        const int32_t hash = int32_t(TextCrc32(name));
        if ((uint32_t(hash) >> 24) != 0) continue;
        const int32_t id = table.NewRecordId();
        table.SetValue(id, 0, name);
        table.SetValue(id, 1, &type, 1);
        table.SetValue(id, 2, &zero32, 4);
        table.SetValue(id, 3, &hash, 4);
        table.SetValue(id, 4, &zero64, 8);
        table.SetValue(id, 5, &zero64, 8);
        table.SetValue(id, 6, &zero16, 2);
        table.SetValue(id, 7, &zero32, 4);
        table.SetValue(id, 8, &zero32, 4);
    }
    ASSERT_EQ(table.SaveFile(Utf8ToUtf16(path)), 1);
    MemTable threads, sequential;
    const Outcome a = Load(path, 0, threads);
    ASSERT_EQ(a.ok, 1);
    EXPECT_TRUE(a.parallel);
    ASSERT_EQ(Load(path, std::numeric_limits<int64_t>::max(), sequential).ok, 1);
    ExpectSameTables(threads, sequential);
}

// A load on several threads fills every column, the slot bitmap and the names at once: they lie
// side by side in field order from a huge-page boundary, so that huge pages cover them from end
// to end. The table still takes records beyond what it was loaded with afterwards.
TEST(ParallelTableLoad, ColumnsAndNamesLieTogetherFromAHugePageBoundary) {
    ScratchFolder dir;
    const std::string path = dir.File("t.db");
    ASSERT_NO_FATAL_FAILURE(SaveRandomTable(path, 5000, 5));
    MemTable table;
    const Outcome outcome = Load(path, 0, table);
    ASSERT_EQ(outcome.ok, 1);
    ASSERT_TRUE(outcome.parallel);
    const int32_t slots = table.SlotCount();
    int32_t first = 0;
    while (!table.IsLive(first))
        ++first;
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    auto roundUp = [&](uintptr_t bytes) { return (bytes + page - 1) / page * page; };
    auto columnStart = [&](int32_t field) {
        return uintptr_t(table.GetFieldPointer(first, field)) -
               uintptr_t(first) * uintptr_t(table.CellSize(field));
    };
    uintptr_t next = columnStart(0);
    EXPECT_EQ(next % (uintptr_t{2} << 20), 0u);
    for (int32_t field = 0; field < table.FieldCount(); ++field) {
        EXPECT_EQ(columnStart(field), next) << field;
        next = columnStart(field) + roundUp(uintptr_t(slots) * uintptr_t(table.CellSize(field)));
    }
    EXPECT_EQ(uintptr_t(table.LiveBits()), next);
    next += roundUp((uintptr_t(slots) + 63) / 64 * 8);
    EXPECT_EQ(uintptr_t(table.Names().Base()), next);

    const std::u16string before = table.GetText(first, 0);
    for (int32_t n = 0; n < 3000; ++n)
        table.SetValue(table.NewRecordId(), 0, u"new" + Utf8ToUtf16(std::to_string(n)));
    EXPECT_EQ(table.GetText(first, 0), before);
    EXPECT_EQ(table.GetText(table.SlotCount() - 1, 0), u"new2999");
}

// Every kind of damage gets the answer of the validating reader: the same failure with the same
// location and message boxes, or the same table when the damage still reads (a stored hash that
// no longer fits its name).
TEST(ParallelTableLoad, DamagedFilesGetTheAnswerOfTheValidatingReader) {
    ScratchFolder dir;
    const std::string path = dir.File("t.db");
    ASSERT_NO_FATAL_FAILURE(SaveRandomTable(path, 2500, 7));
    const std::vector<uint8_t> whole = ReadBytes(path);
    std::mt19937 random(8);
    int parallelLoads = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<uint8_t> bytes = whole;
        const size_t at = 200 + random() % (bytes.size() - 200);
        switch (round % 6) {
            case 0:  // cut anywhere
                bytes.resize(at);
                break;
            case 1:  // bytes after the last slot
                for (int i = 0; i < 5000; ++i)
                    bytes.push_back(uint8_t(random() % 3));
                break;
            case 2:  // a slot count too large or too small
                {
                    int32_t fields = 0;
                    std::memcpy(&fields, bytes.data(), 4);
                    size_t pos = 4;
                    for (int32_t f = 0; f < fields; ++f) {
                        int32_t length = 0;
                        std::memcpy(&length, &bytes[pos], 4);
                        pos += 4 + size_t(length);
                    }
                    int32_t count = 0;
                    std::memcpy(&count, &bytes[pos], 4);
                    count += int32_t(random() % 7) - 3;
                    std::memcpy(&bytes[pos], &count, 4);
                }
                break;
            default:  // a few bytes changed: slot bytes, text units, numbers, hashes
                for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                    bytes[200 + random() % (bytes.size() - 200)] = uint8_t(random() % 4);
        }
        WriteBytes(path, bytes);
        MemTable threads, sequential;
        const Outcome a = Load(path, 0, threads);
        const Outcome b = Load(path, std::numeric_limits<int64_t>::max(), sequential);
        parallelLoads += a.parallel ? 1 : 0;
        ASSERT_EQ(a.ok, b.ok) << "round " << round;
        EXPECT_EQ(a.error, b.error) << "round " << round;
        ASSERT_EQ(a.boxes.size(), b.boxes.size()) << "round " << round;
        for (size_t i = 0; i < a.boxes.size(); ++i)
            EXPECT_EQ(a.boxes[i].text, b.boxes[i].text);
        if (a.ok) {
            ExpectSameTables(threads, sequential);
        }
    }
    EXPECT_GT(parallelLoads, 20) << "the damage left too few files to the threads";
}

// Zeroed blocks read as runs of empty slots and a slot count cut short both leave bytes no slot
// accounts for: the load fails on the threads as in the validating reader, and loads nothing.
TEST(ParallelTableLoad, ZeroedBlocksAndShortCountsFailTheLoad) {
    ScratchFolder dir;
    const std::string path = dir.File("t.db");
    ASSERT_NO_FATAL_FAILURE(SaveRandomTable(path, 20000, 11));
    const std::vector<uint8_t> whole = ReadBytes(path);
    MemTable intact;
    ASSERT_EQ(Load(path, 0, intact).ok, 1);
    // The data section's slot count: after the field section.
    int32_t fields = 0;
    std::memcpy(&fields, whole.data(), 4);
    size_t countAt = 4;
    for (int32_t f = 0; f < fields; ++f) {
        int32_t length = 0;
        std::memcpy(&length, &whole[countAt], 4);
        countAt += 4 + size_t(length);
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } const cases[] = {
        {"8 KiB zeroed in the middle",
         [](std::vector<uint8_t>& b) { std::fill_n(b.begin() + long(b.size() / 2), 8192, 0); }},
        {"the last 8 KiB zeroed",
         [](std::vector<uint8_t>& b) { std::fill(b.end() - 8192, b.end(), 0); }},
        {"a count of 2", [&](std::vector<uint8_t>& b) {
             const int32_t two = 2;
             std::memcpy(&b[countAt], &two, 4);
         }},
        {"a count one short", [&](std::vector<uint8_t>& b) {
             int32_t count = 0;
             std::memcpy(&count, &b[countAt], 4);
             --count;
             std::memcpy(&b[countAt], &count, 4);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = whole;
        c.damage(bytes);
        WriteBytes(path, bytes);
        MemTable threads, sequential;
        EXPECT_EQ(Load(path, 0, threads).ok, 0) << c.what;
        EXPECT_EQ(threads.SlotCount(), 0) << c.what;
        EXPECT_EQ(Load(path, std::numeric_limits<int64_t>::max(), sequential).ok, 0) << c.what;
    }
}

}  // namespace
}  // namespace tolvane
