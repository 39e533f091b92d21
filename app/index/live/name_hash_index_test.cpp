#include "app/index/live/name_hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>

#include "platform/message_box.h"

namespace tolvane {
namespace {

using Model = std::multimap<int32_t, int32_t>;  // hash -> record id

void ExpectMatchesModel(const 哈希值二分查找& index, const Model& model) {
    ASSERT_EQ(index.Size(), model.size());
    const std::vector<int32_t> hashes = index.Hashes();
    const std::vector<int32_t> ids = index.RecordIds();
    ASSERT_EQ(hashes.size(), ids.size());
    ASSERT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    // Every position pairs a hash with a record id the model holds under that hash.
    Model fromIndex;
    for (size_t i = 0; i < index.Size(); ++i) {
        fromIndex.emplace(hashes[i], ids[i]);
    }
    std::multiset<std::pair<int32_t, int32_t>> a(fromIndex.begin(), fromIndex.end());
    std::multiset<std::pair<int32_t, int32_t>> b(model.begin(), model.end());
    ASSERT_EQ(a, b);
}

// Pairs wait for a merge into the sorted arrays, new ones in a small run and removed ones marked:
// every merge threshold gives the model's answers, some merges forced early by reading the arrays.
class NameHashIndexModel : public ::testing::TestWithParam<size_t> {};

TEST_P(NameHashIndexModel, FollowsABruteForceModelOverTheWholeHashRange) {
    MessageBoxRecorder boxes;
    哈希值二分查找 index(GetParam());
    Model model;
    std::mt19937 random(12345);
    // Few distinct hashes, the extremes among them, so that equal runs and both ends are common.
    // Neighbours across the groups of the high half (65535 and 65536, -65537 and -65536) too.
    const std::vector<int32_t> hashes{INT_MIN, INT_MIN + 1, -65537, -65536, -7, 0,
                                      5,       6,           65535,  65536,  INT_MAX - 1, INT_MAX};
    for (int step = 0; step < 4000; ++step) {
        if (step % 1001 == 1000) ExpectMatchesModel(index, model);
        const int32_t hash = hashes[random() % hashes.size()];
        const int32_t id = static_cast<int32_t>(random() % 50);
        if (random() % 3 != 0) {
            index.Insert(hash, id);
            model.emplace(hash, id);
        } else {
            auto range = model.equal_range(hash);
            auto it = std::find_if(range.first, range.second,
                                   [&](const auto& p) { return p.second == id; });
            EXPECT_EQ(index.RemoveHash(hash, id), it != range.second);
            if (it != range.second) model.erase(it);
        }
        std::vector<int32_t> found{-99};  // FindAll appends
        const bool present = index.FindAll(hash, found);
        auto range = model.equal_range(hash);
        EXPECT_EQ(present, range.first != range.second);
        std::multiset<int32_t> expected{-99};
        for (auto it = range.first; it != range.second; ++it)
            expected.insert(it->second);
        EXPECT_EQ(std::multiset<int32_t>(found.begin(), found.end()), expected);
    }
    ExpectMatchesModel(index, model);
    EXPECT_EQ(boxes.Count(), 0u);
}
INSTANTIATE_TEST_SUITE_P(MergeThresholds, NameHashIndexModel, ::testing::Values(1, 2, 33, 4096));

// A folder's records leave the index in one pass: the same arrays as removing them one by one,
// pairs the index does not hold (or holds under another hash) passed over.
TEST(NameHashIndex, RemovingManyPairsAtOnceEqualsOneByOne) {
    std::mt19937 random(77);
    for (int round = 0; round < 20; ++round) {
        哈希值二分查找 batch;
        哈希值二分查找 single;
        for (int32_t id = 0; id < 300; ++id) {
            const auto hash = static_cast<int32_t>(random() % 40) - 20;
            batch.Insert(hash, id);
            single.Insert(hash, id);
        }
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int i = 0; i < 60; ++i)
            pairs.emplace_back(static_cast<int32_t>(random() % 40) - 20, random() % 320);
        size_t removed = 0;
        for (const auto& [hash, id] : pairs)
            removed += single.RemoveHash(hash, id) ? 1 : 0;
        EXPECT_EQ(batch.RemovePairs(pairs), removed);
        EXPECT_EQ(batch.Hashes(), single.Hashes());
        EXPECT_EQ(batch.RecordIds(), single.RecordIds());
    }
}

TEST(NameHashIndex, InsertsAtTheEndsAndIgnoresMinusOne) {
    哈希值二分查找 index;
    index.Insert(10, 1);
    index.Insert(20, 2);  // larger: appended
    index.Insert(5, 3);   // smaller: first
    index.Insert(7, -1);  // no record: nothing
    EXPECT_EQ(index.Hashes(), (std::vector<int32_t>{5, 10, 20}));
    EXPECT_EQ(index.RecordIds(), (std::vector<int32_t>{3, 1, 2}));
    std::vector<int32_t> none;
    EXPECT_FALSE(index.FindAll(7, none));
    EXPECT_TRUE(none.empty());
}

TEST(NameHashIndex, RemovingOneOfTwoEqualNamesKeepsTheOther) {
    哈希值二分查找 index;
    index.Insert(NameHashOf(u"readme.txt"), 4);
    index.Insert(NameHashOf(u"readme.txt"), 9);
    EXPECT_FALSE(index.Remove(u"readme.txt", 5));
    EXPECT_TRUE(index.Remove(u"readme.txt", 9));
    std::vector<int32_t> ids;
    ASSERT_TRUE(index.FindAll(NameHashOf(u"readme.txt"), ids));
    EXPECT_EQ(ids, std::vector<int32_t>{4});
    EXPECT_FALSE(index.Remove(u"other", 4));
}

// A filled index of half a million names takes about six bytes per name: the record id and the
// low half of the hash, the high half given by the pair's group.
TEST(NameHashIndex, TakesAboutSixBytesPerName) {
    std::mt19937 random(5);
    constexpr int32_t kNames = 500'000;
    std::vector<int32_t> ids(kNames);
    std::vector<int32_t> hashes(kNames);
    for (int32_t i = 0; i < kNames; ++i) {
        ids[i] = i;
        hashes[i] = static_cast<int32_t>(random());
    }
    哈希值二分查找 index;
    index.Fill(ids, hashes);
    EXPECT_LT(index.BytesUsed(), size_t{7} * kNames) << index.BytesUsed() << " bytes";
    std::vector<int32_t> found;
    for (int32_t i = 0; i < kNames; i += 997) {
        found.clear();
        ASSERT_TRUE(index.FindAll(hashes[i], found));
        EXPECT_NE(std::find(found.begin(), found.end(), i), found.end());
    }
}

TEST(NameHashIndex, FillSortsPairsAndDropsTheTablesPadding) {
    哈希值二分查找 index;
    // Ids padded with zeros for the free slots, as the table collects them.
    index.Fill({0, 1, 3, 0, 0}, {30, INT_MIN, INT_MAX});
    EXPECT_EQ(index.Hashes(), (std::vector<int32_t>{INT_MIN, 30, INT_MAX}));
    EXPECT_EQ(index.RecordIds(), (std::vector<int32_t>{1, 0, 3}));
    index.Fill({}, {});
    EXPECT_EQ(index.Size(), 0u);
    index.Insert(1, 2);
    EXPECT_EQ(index.RecordIds(), std::vector<int32_t>{2});
}

}  // namespace
}  // namespace tolvane
