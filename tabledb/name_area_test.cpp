// The columns and the name area of a table stay consistent while records come and go: appends,
// deletions, reused ids and renames (longer, shorter, empty), with the area compacted on the way.
#include "tabledb/name_area.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "tabledb/mem_table.h"
#include "tabledb/table_file_test_util.h"

namespace tolvane {
namespace {

struct ModelRecord {
    std::string name;   // UTF-8
    std::string other;  // a second UTF-8 field sharing the area
    int32_t number = 0;
};

std::string RandomName(std::mt19937& random) {
    static const std::string kPieces[] = {"a", "readme", ".txt", "中文", "x", "longer-name-", "\xff"};
    std::string name;
    for (size_t n = random() % 6; n > 0; --n)
        name += kPieces[random() % std::size(kPieces)];
    return name;
}

// Every getter of every slot agrees with the model, and the area holds exactly the live texts
// besides the garbage it counts.
void ExpectTableIs(const MemTable& table, const std::map<int32_t, ModelRecord>& model,
                   int32_t slots) {
    ASSERT_EQ(table.SlotCount(), slots);
    ASSERT_EQ(table.RecordCount(), static_cast<int32_t>(model.size()));
    uint64_t liveBytes = 1;  // the leading zero byte
    for (int32_t id = 0; id < slots; ++id) {
        const auto it = model.find(id);
        ASSERT_EQ(table.IsLive(id), it != model.end()) << id;
        if (it == model.end()) {
            EXPECT_EQ(table.GetUtf8(id, 0), nullptr);
            continue;
        }
        const ModelRecord& r = it->second;
        EXPECT_EQ(Utf16ToUtf8(table.GetText(id, 0)), r.name) << id;
        EXPECT_EQ(table.GetInt32(id, 1), r.number) << id;
        EXPECT_EQ(Utf16ToUtf8(table.GetText(id, 2)), r.other) << id;
        for (const std::string* text : {&r.name, &r.other}) {
            if (!text->empty()) liveBytes += text->size() + 1;
        }
        const char* stored = table.GetUtf8(id, 0);
        EXPECT_EQ(stored == nullptr, r.name.empty()) << id;
        if (stored) {
            EXPECT_EQ(stored, r.name);
        }
    }
    const NameArea& area = table.Names();
    if (area.Used() > 0) {
        EXPECT_EQ(area.Used() - area.Garbage(), liveBytes);
    }
}

TEST(NameArea, ColumnsAndNamesStayConsistentThroughChanges) {
    std::mt19937 random(2022);
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    table.AddField(u"n", FieldTypeInt32, 0);
    table.AddField(u"other", FieldTypeUtf8Text, 0);
    std::map<int32_t, ModelRecord> model;
    int32_t slots = 0;
    uint64_t largestArea = 0;
    bool compacted = false;
    for (int round = 0; round < 40; ++round) {
        for (int step = 0; step < 400; ++step) {
            const int what = int(random() % 10);
            if (what < 3 || model.empty()) {  // a new record, often in a freed slot
                const int32_t id = table.NewRecordId();
                slots = std::max(slots, id + 1);
                ModelRecord r{RandomName(random), RandomName(random), int32_t(random())};
                table.SetValue(id, 0, Utf8ToUtf16Lossless(r.name));
                table.SetValue(id, 1, &r.number, 4);
                table.SetUtf8(id, 2, r.other);
                model[id] = r;
                continue;
            }
            auto it = model.begin();
            std::advance(it, random() % model.size());
            if (what < 5) {
                table.DeleteRecord(it->first);
                model.erase(it);
            } else {  // a rename: longer, shorter or empty
                it->second.name = RandomName(random);
                table.SetValue(it->first, 0, Utf8ToUtf16Lossless(it->second.name));
                if (what == 9) {
                    it->second.other = RandomName(random) + RandomName(random);
                    table.SetUtf8(it->first, 2, it->second.other);
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectTableIs(table, model, slots)) << "round " << round;
        compacted = compacted || table.Names().Used() < largestArea;
        largestArea = std::max(largestArea, table.Names().Used());
    }
    EXPECT_TRUE(compacted) << "renames left garbage that was never taken back";
    EXPECT_LE(table.Names().Garbage(), table.Names().Used() / 2 + 64 * 1024);

    // The file form holds the same.
    testing_files::ScratchFolder dir;
    ASSERT_EQ(table.SaveFile(dir.File16("n.db")), 1);
    MemTable loaded;
    ASSERT_EQ(loaded.LoadFile(dir.File16("n.db")), 1);
    ExpectTableIs(loaded, model, slots);
    EXPECT_EQ(loaded.Names().Garbage(), 0u);
}

// A copy and a cleared table keep nothing of the texts they no longer hold.
TEST(NameArea, CopiesAndClearsKeepOnlyLiveTexts) {
    MemTable table;
    table.AddField(u"名称", FieldTypeUtf8Text, 0);
    for (int i = 0; i < 100; ++i)
        table.SetUtf8(table.NewRecordId(), 0, "name" + std::to_string(i));
    for (int i = 0; i < 100; i += 2)
        table.DeleteRecord(i);
    MemTable copy;
    copy.CopyFrom(table);
    EXPECT_EQ(copy.Names().Garbage(), 0u);
    for (int i = 1; i < 100; i += 2)
        EXPECT_STREQ(copy.GetUtf8(i, 0), ("name" + std::to_string(i)).c_str());
    EXPECT_EQ(copy.NewRecordId(), 0) << "freed ids are copied in their order";
    table.Clear(false);
    EXPECT_EQ(table.Names().Used(), 0u);
    EXPECT_EQ(table.NewRecordId(), 0);
    EXPECT_EQ(table.GetUtf8(0, 0), nullptr);
}

// A load reserves room for the most its texts could take and fills only part of it: once it is
// committed, no page beyond the texts stays with the process (a partly filled huge page would
// keep up to 2 MiB), the texts are intact and what follows them reads zero.
TEST(NameArea, CommittedLoadKeepsNoPageBeyondItsTexts) {
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kReserved = 32 * kMiB;  // large enough to be given huge pages
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    NameArea area;
    ASSERT_TRUE(area.Reserve(kReserved));
    const size_t written = 3 * kMiB + 100;
    std::memset(area.WritableEnd(), 'a', written);
    area.Commit(written);
    const char* base = area.Base();
    ASSERT_EQ(area.Used(), written + 1);
    EXPECT_EQ(base[1], 'a');
    EXPECT_EQ(base[written], 'a');
    for (size_t i = 0; i < NameArea::kPadding; ++i)
        ASSERT_EQ(base[area.Used() + i], 0) << i;

    const size_t from = (area.Used() + NameArea::kPadding + page - 1) / page * page;
    std::vector<unsigned char> resident((kReserved - from) / page);
    ASSERT_EQ(::mincore(const_cast<char*>(base) + from, kReserved - from, resident.data()), 0);
    size_t kept = 0;
    for (const unsigned char r : resident)
        kept += r & 1;
    EXPECT_EQ(kept, 0u);

    // The room given back still takes the texts that come later.
    const uint32_t ref = area.Add("later");
    ASSERT_EQ(ref, written + 1);
    EXPECT_STREQ(area.At(ref), "later");
    EXPECT_EQ(area.At(ref)[6], 0);
}

}  // namespace
}  // namespace tolvane
