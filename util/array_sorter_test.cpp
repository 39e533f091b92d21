/*
 * Checks the sorter against the order its partition scheme gives. Fixed cases pin where equal keys
 * end, and a literal reference sort is compared with the sorter on random keys. Smaller tests
 * cover signed bytes, doubles, null and wide texts, NaN, companion widths, the event companion and
 * refused ranges. Ids start as 0, 1, 2, ..., so after a sort ids[k] names the input position now
 * at k.
 */
#include "util/array_sorter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<int32_t> Iota(size_t n) {
    std::vector<int32_t> ids(n);
    for (size_t k = 0; k < n; ++k)
        ids[k] = static_cast<int32_t>(k);
    return ids;
}

// The order of equal keys is visible in every result list, so it is pinned here case by case.
TEST(ArraySorter, EqualKeysEndInTheSchemeOrder) {
    struct Case {
        std::vector<int32_t> keys;
        bool ascending;
        std::vector<int32_t> ids;
    };
    // Trace of the first case: pivot 3 exchanges positions 0 and 3, then both scans meet at 1,
    // leaving keys {3, 3, 5, 5} and ids {3, 1, 2, 0}. The pass on [2, 3] with pivot 5 exchanges
    // those two positions, giving {3, 1, 0, 2}.
    const Case cases[] = {
        {{5, 3, 5, 3}, true, {3, 1, 0, 2}},       {{5, 3, 5, 3}, false, {2, 0, 3, 1}},
        {{4, 4, 4, 4, 4}, true, {3, 4, 2, 0, 1}}, {{4, 4, 4, 4, 4}, false, {3, 4, 2, 0, 1}},
        {{2, 1, 2, 1, 2}, true, {3, 1, 4, 0, 2}}, {{2, 1, 2, 1, 2}, false, {2, 4, 0, 3, 1}},
        {{7, 7, 3, 7}, true, {2, 3, 0, 1}},       {{7, 7, 3, 7}, false, {3, 1, 0, 2}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> keys = c.keys;
        std::vector<int32_t> ids = Iota(keys.size());
        ArraySorter sorter;
        const int32_t right = static_cast<int32_t>(keys.size()) - 1;
        if (c.ascending) {
            sorter.SortAscending(0, right, keys, ids.data(), kCompanionInt32);
        } else {
            sorter.SortDescending(0, right, keys, ids.data(), kCompanionInt32);
        }
        EXPECT_THAT(ids, ElementsAreArray(c.ids));
        // Each sorted key must be the input key its id names, which shows that keys and ids moved
        // together.
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_EQ(keys[k], c.keys[ids[k]]);
    }
}

// The scheme written out literally, recursing into the left part as it is usually described;
// the sorter must leave exactly the same order.
void ReferenceSort(bool ascending, int32_t left, int32_t right, std::vector<int32_t>& keys,
                   std::vector<int32_t>& ids) {
    auto before = [ascending](int32_t a, int32_t b) { return ascending ? a < b : a > b; };
    for (;;) {
        int32_t i = left, j = right;
        const int32_t pivot = keys[(left + right) / 2];
        for (;;) {
            while (i <= right && before(keys[i], pivot))
                ++i;
            while (j >= 0 && before(pivot, keys[j]))
                --j;
            if (i > j) break;
            if (i != j) {
                std::swap(keys[i], keys[j]);
                std::swap(ids[i], ids[j]);
            }
            ++i;
            --j;
            if (i > j) break;
        }
        if (left < j) ReferenceSort(ascending, left, j, keys, ids);
        // This returns once at most one element is left on the right, the same condition as the
        // sorter's i < right test.
        if (i >= right) return;
        left = i;
    }
}

TEST(ArraySorter, MatchesTheSchemeOnRandomKeysWithManyDuplicates) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        // n runs from 2 to 301 and key values from 0 to round % 20, so every twentieth round sorts
        // keys that are all equal.
        const size_t n = 2 + random() % 300;
        std::vector<int32_t> keys(n);
        for (auto& k : keys)
            k = static_cast<int32_t>(random() % (1 + round % 20));
        std::vector<int32_t> expectedKeys = keys, expectedIds = Iota(n);
        const bool ascending = round % 2 == 0;
        ReferenceSort(ascending, 0, static_cast<int32_t>(n) - 1, expectedKeys, expectedIds);
        std::vector<int32_t> ids = Iota(n);
        if (ascending) {
            ArraySorter().SortAscending(0, static_cast<int32_t>(n) - 1, keys, ids.data(), 4);
        } else {
            ArraySorter().SortDescending(0, static_cast<int32_t>(n) - 1, keys, ids.data(), 4);
        }
        ASSERT_EQ(ids, expectedIds) << "round " << round;
        ASSERT_EQ(keys, expectedKeys);
    }
}

TEST(ArraySorter, SignedBytesDoublesAndNullTexts) {
    // As int8_t, 0x80 is -128, below 0x7F, so the ascending sort puts position 1 first.
    std::vector<int8_t> bytes = {0x7F, static_cast<int8_t>(0x80)};
    std::vector<int32_t> ids = {0, 1};
    ArraySorter().SortByteAscending(0, 1, bytes, ids);
    EXPECT_THAT(ids, ElementsAre(1, 0));

    std::vector<double> doubles = {2.5, -1.0, 1e300, -0.5};
    ids = Iota(4);
    ArraySorter().SortDoubleDescending(0, 3, doubles, ids);
    // Descending order is 1e300, 2.5, -0.5, -1.0.
    EXPECT_THAT(ids, ElementsAre(2, 0, 3, 1));

    const char16_t* b = u"b";
    std::vector<const void*> texts = {b, nullptr, u"a"};
    ids = Iota(3);
    ArraySorter().SortTextAscending(0, 2, texts, true, ids);
    EXPECT_THAT(ids, ElementsAre(1, 2, 0));
    // This sort starts from the texts and ids the previous sort reordered, so the ids still name
    // original positions: b, a, null are 0, 2, 1.
    ArraySorter().SortTextDescending(0, 2, texts, true, ids);
    EXPECT_THAT(ids, ElementsAre(0, 2, 1));
}

TEST(ArraySorter, HighBytesOrderBeforeTheEndOnlyInByteTexts) {
    const char* prefix = "ab";
    const char* longer = "ab\xC3\xA9";  // continues with a byte of 0x80 or more
    std::vector<const void*> bytes = {prefix, longer};
    std::vector<int32_t> ids = {0, 1};
    ArraySorter().SortTextAscending(0, 1, bytes, false, ids);
    // The third byte of longer is negative as signed char, so it compares below the terminator of
    // prefix and the longer text comes first.
    EXPECT_THAT(ids, ElementsAre(1, 0));

    std::vector<const void*> wide = {u"ab", u"ab\u00E9"};
    ids = {0, 1};
    ArraySorter().SortTextAscending(0, 1, wide, true, ids);
    // As char16_t the same third unit is 0xE9, above the terminator, so the prefix comes first.
    EXPECT_THAT(ids, ElementsAre(0, 1));
}

TEST(ArraySorter, NaNStopsBothScansWithoutBreakingTheSort) {
    std::vector<double> keys = {3, NAN, 1, 2, NAN, 0};
    // Only the count of NaNs is checked: they are exchanged like any key, and none may be lost or
    // duplicated.
    ArraySorter().SortDoubleAscending(0, 5, keys, {});
    int nans = 0;
    for (double d : keys)
        nans += std::isnan(d);
    EXPECT_EQ(nans, 2);
}

TEST(ArraySorter, CompanionKindsExchangeTheirWidth) {
    ArraySorter sorter;
    int16_t shorts[] = {1, 2};
    // Kind 3 has no enumerator of its own but is exchanged at 16 bits.
    sorter.SwapParallel(shorts, 0, 1, 3);
    EXPECT_THAT(shorts, ElementsAre(2, 1));
    int64_t longs[] = {1, 2};
    sorter.SwapParallel(longs, 0, 1, kCompanionObjects);
    EXPECT_THAT(longs, ElementsAre(2, 1));
    int8_t small[] = {1, 2};
    sorter.SwapParallel(small, 0, 1, 9);  // unknown kind: nothing happens
    EXPECT_THAT(small, ElementsAre(1, 2));
    std::vector<int64_t> held = {1, 2};
    // j = 5 lies outside the two-element vector, so nothing moves; the next call exchanges within
    // it.
    sorter.SwapParallel(&held, 0, 5, kCompanionHeldList);  // outside the list: nothing
    sorter.SwapParallel(&held, 1, 0, kCompanionHeldList);
    EXPECT_THAT(held, ElementsAre(2, 1));
}

TEST(ArraySorter, EventCompanionIsRaisedEvenForASingleElement) {
    ArraySorter sorter;
    sorter.swapBindingNumber = 7;
    std::vector<std::pair<int32_t, int32_t>> calls;
    int marker = 0;
    sorter.SwapRequested.Bind(
        [&](ArraySorter& s, int32_t number, void* companion, int32_t i, int32_t j) {
            EXPECT_EQ(&s, &sorter);
            EXPECT_EQ(number, 7);
            EXPECT_EQ(companion, &marker);
            calls.emplace_back(i, j);
            return 1;
        });
    std::vector<int32_t> keys = {9, 8, 7};
    // A one-element range still runs one pass. i and j meet on position 1, so the handler is
    // called exactly once, with (1, 1).
    sorter.SortAscending(1, 1, keys, &marker, kCompanionEvent);
    EXPECT_THAT(calls, ElementsAre(std::make_pair(1, 1)));

    // The copy's event is unbound, so it returns 0, while the original returns its handler's 1.
    EXPECT_EQ(ArraySorter(sorter).InvokeSwapHandler(&marker, 0, 1), 0);  // copies are unbound
    EXPECT_EQ(sorter.InvokeSwapHandler(&marker, 0, 1), 1);
}

TEST(ArraySorter, InvalidRangesAndShortCompanionsSortNothing) {
    std::vector<int64_t> keys = {3, 2, 1};
    std::vector<int32_t> ids = {0, 1};
    ArraySorter sorter;
    // ids holds 2 elements but right + 1 is 3, so this call sorts nothing.
    sorter.SortInt64Ascending(0, 2, keys, ids);  // companion shorter than the range
    sorter.SortInt64Ascending(0, 3, keys, {});   // right beyond the keys
    sorter.SortInt64Ascending(-1, 2, keys, {});
    EXPECT_THAT(keys, ElementsAre(3, 2, 1));
}

}  // namespace
}  // namespace tolvane
