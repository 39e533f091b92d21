/*
 * Checks the embedded pinyin table and MatchPinyinReading. It verifies that every slot holds
 * lower-case letters padded with zeros and that no reading follows an empty slot, and that the
 * readings matching depends on are exact. It also checks the lengths returned for partial and
 * whole readings, case folding, u/v equivalence and codes without a record, and that UTF-16 units
 * are compared whole. Finally, it checks that threads using the table at once all see the same
 * data.
 */
#include "app/index/query/pinyin_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/index/query/pinyin_test_util.h"
#include "resources/pinyin_data.h"

namespace tolvane {
namespace {

using testing_util::PinyinReadings;

TEST(PinyinTable, EveryRecordHoldsLowerCaseReadingsWithoutGaps) {
    const std::span<const uint8_t> table = EmbeddedPinyinTable();
    ASSERT_EQ(table.size(), kPinyinTableBytes);
    for (size_t record = 0; record < kPinyinRecordCount; ++record) {
        bool ended = false;
        for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
            const uint8_t* s = table.data() + record * kPinyinRecordBytes + slot * kPinyinSlotBytes;
            // Once a slot starts with zero, every later slot must be all zeros; within a slot, the
            // first zero starts padding that must run to the slot's end.
            if (s[0] == 0) ended = true;
            bool padding = ended;
            for (size_t i = 0; i < kPinyinSlotBytes; ++i) {
                if (s[i] == 0) padding = true;
                ASSERT_TRUE(padding ? s[i] == 0 : (s[i] >= 'a' && s[i] <= 'z'))
                    << "record U+" << std::hex << kPinyinFirstCode + record << " slot " << slot;
            }
        }
    }
}

TEST(PinyinTable, ReadingsThatMatchingReliesOnHoldExactly) {
    const struct {
        uint16_t code;
        std::vector<std::string> readings;
    } cases[] = {
        {0x4E00, {"yi"}},                       // 一
        {0x4E2D, {"zhong"}},                    // 中
        {0x884C, {"hang", "xing", "heng"}},     // 行
        {0x4E50, {"le", "yue", "yao", "lao"}},  // 乐
        {0x957F, {"chang", "zhang"}},           // 长
        {0x7EFF, {"lv", "lu"}},                 // 绿
        {0x5973, {"nv", "ru"}},                 // 女
        {0x515D, {"gongfen"}},                  // fills its slot
        {0x55EF, {}},
        {0x70EA, {}},
        {0x4ECE, {"cong", "zong"}},  // 从
        {0x56FD, {"guo"}},           // 国
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinyinReadings(c.code), c.readings) << std::hex << c.code;
}

// With complete 1, 行 and "heng" give up on hang at its second letter and on xing at its first, and
// then heng gives 4. "zhongguo" stops at the end of zhong and returns 5 either way.
TEST(PinyinTable, MatchPinyinReading) {
    const struct {
        uint16_t code;
        const char* letters;
        int32_t complete;
        int32_t expected;
    } cases[] = {
        {0x884C, "heng", 0, 1},  // hang takes the h first
        {0x884C, "heng", 1, 4}, {0x884C, "HENG", 1, 4},     {0x4E2D, "zg", 0, 1},
        {0x4E2D, "zg", 1, 0},   {0x4E2D, "zhongguo", 0, 5}, {0x4E2D, "zhongguo", 1, 5},
        {0x4E2D, "z", 0, 1},    {0x4E2D, "", 0, 0},         {0x4E2D, "a", 0, 0},
        {0x4E2D, "hong", 0, 0}, {0x515D, "gongfen", 1, 7},  {0x515D, "gongfenx", 0, 7},
        {0x7EFF, "lu", 1, 2},   {0x7EFF, "lv", 1, 2},       {0x5973, "nu", 1, 2},
        {0x55EF, "n", 0, 0},    {0x0041, "a", 0, 0},  // no record
        {0x9FA6, "a", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchPinyinReading(c.code, c.letters, c.complete), c.expected)
            << std::hex << c.code << " " << c.letters << " complete " << c.complete;
    }
}

TEST(PinyinTable, Utf16LettersAreComparedAsWholeUnits) {
    // U+0168 ends in the byte of "h"; it must not pass for that letter.
    EXPECT_EQ(MatchPinyinReading(0x4E2D, u"z\u0168ong", 0), 1);
    // Z folds to z in UTF-16 text just as it does in bytes.
    EXPECT_EQ(MatchPinyinReading(0x4E2D, u"Zhong", 1), 5);
}

TEST(PinyinTable, ConcurrentFirstUseSeesTheSameTable) {
    constexpr int kThreads = 8;
    std::vector<int64_t> sums(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &sums] {
            int64_t sum = 0;
            for (uint32_t code = kPinyinFirstCode; code <= kPinyinLastCode; ++code) {
                // Each thread sums every record's first byte and the match length of "zhong", so a
                // thread that saw different table contents would get a different sum.
                sum += GetPinyinRecord(static_cast<uint16_t>(code))[0];
                sum += MatchPinyinReading(static_cast<uint16_t>(code), "zhong", 0);
            }
            sums[t] = sum;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(sums[t], sums[0]);
    // The record of 中 alone adds a nonzero first byte and a match of 5, so the sum must be
    // positive.
    EXPECT_GT(sums[0], 0);
}

}  // namespace
}  // namespace tolvane
