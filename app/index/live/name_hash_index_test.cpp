#include "app/index/live/name_hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>

namespace tolvane {
namespace {

// The owner's side of the index: the table's hash column, written before the index hears of a
// change, and the hash each record is held under.
struct Owner {
    explicit Owner(size_t ids) : column(ids, 0) {}
    哈希值二分查找::HashColumn Column() {
        return [this] { return std::span<const int32_t>(column); };
    }
    std::vector<int32_t> column;
    std::map<int32_t, int32_t> held;  // record id -> hash
};

std::vector<int32_t> Found(const 哈希值二分查找& index, int32_t hash) {
    std::vector<int32_t> found;
    index.FindAll(hash, found);
    std::sort(found.begin(), found.end());
    return found;
}

// Records come, change names, go and come back under their old ids, the column changed first as
// the file-change manager does; the population swells and shrinks so that the groups are sized
// again several times. Every merge threshold gives the owner's answers: each record whose column
// hash is asked for, once.
class NameHashIndexModel : public ::testing::TestWithParam<size_t> {};

TEST_P(NameHashIndexModel, FindsWhatTheColumnSaysThroughGrowthAndShrinking) {
    constexpr int32_t kIds = 3000;
    Owner owner(kIds);
    哈希值二分查找 index(owner.Column(), GetParam());
    std::mt19937 random(12345);
    // Hashes that repeat, at the extremes and across group boundaries, among random ones.
    const std::vector<int32_t> fixed{INT_MIN, INT_MIN + 1, -65537, -65536, -7,          0,
                                     5,       6,           65535,  65536,  INT_MAX - 1, INT_MAX};
    const auto pick = [&] {
        return random() % 2 == 0 ? fixed[random() % fixed.size()] : static_cast<int32_t>(random());
    };
    for (int step = 0; step < 12000; ++step) {
        const auto id = static_cast<int32_t>(random() % kIds);
        const auto heldAt = owner.held.find(id);
        const bool growing = (step / 3000) % 2 == 0;
        if (heldAt == owner.held.end()) {
            if (random() % 10 < (growing ? 9u : 2u)) {
                owner.column[id] = pick();
                index.Insert(owner.column[id], id);
                owner.held[id] = owner.column[id];
            } else {
                EXPECT_FALSE(index.RemoveHash(pick(), id));
            }
        } else if (random() % 10 < (growing ? 2u : 8u)) {
            // A removal, sometimes after the column has changed already.
            if (random() % 2 == 0) owner.column[id] = pick();
            EXPECT_TRUE(index.RemoveHash(heldAt->second, id));
            owner.held.erase(heldAt);
        } else {
            // A rename.
            owner.column[id] = pick();
            EXPECT_TRUE(index.RemoveHash(heldAt->second, id));
            index.Insert(owner.column[id], id);
            heldAt->second = owner.column[id];
        }
        const int32_t asked = random() % 2 == 0 ? pick() : owner.column[random() % kIds];
        std::vector<int32_t> expected;
        for (const auto& [heldId, hash] : owner.held)
            if (hash == asked) expected.push_back(heldId);
        ASSERT_EQ(Found(index, asked), expected) << "step " << step << ", hash " << asked;
        if (step % 997 == 0) {
            ASSERT_EQ(index.Size(), owner.held.size());
            for (const auto& [heldId, hash] : owner.held)
                ASSERT_EQ(index.Count(hash, heldId), 1u) << heldId;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(MergeThresholds, NameHashIndexModel, ::testing::Values(1, 2, 33, 4096));

// A record whose name changes, or whose id comes back with another name after its removal, is
// found once under its new hash and no more under the old one: whether the two hashes share a
// group or not, whether its entry stood in the large run or the recent one, and whichever of the
// old entry's removal and the new one's insertion comes first.
TEST(NameHashIndex, ARenamedOrReusedRecordIsFoundOnceUnderItsNewHash) {
    struct Case {
        const char* what;
        int32_t oldHash, newHash;
    };
    const Case cases[] = {
        {"one group", 0x12345678, 0x12345679},
        {"two groups", INT_MIN, INT_MAX},
        {"the same hash", 77, 77},
    };
    enum class Change { kRenameRemovingFirst, kRenameInsertingFirst, kReuse };
    constexpr int32_t kOthers = 2000;
    constexpr int32_t kId = kOthers;  // the record that changes
    for (const Case& c : cases) {
        for (const size_t mergeAfter : {size_t{1}, size_t{4096}}) {
            for (const bool filled : {true, false}) {
                for (const Change change : {Change::kRenameRemovingFirst,
                                            Change::kRenameInsertingFirst, Change::kReuse}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.what << ", merge after " << mergeAfter << ", filled "
                                 << filled << ", change " << static_cast<int>(change));
                    Owner owner(kOthers + 1);
                    std::mt19937 random(3);
                    std::vector<int32_t> ids;
                    for (int32_t id = 0; id < kOthers; ++id) {
                        owner.column[id] = static_cast<int32_t>(random());
                        ids.push_back(id);
                    }
                    owner.column[kId] = c.oldHash;
                    if (filled) ids.push_back(kId);
                    哈希值二分查找 index(owner.Column(), mergeAfter);
                    index.Fill(ids, owner.column);
                    if (!filled) index.Insert(c.oldHash, kId);
                    ASSERT_EQ(Found(index, c.oldHash), std::vector<int32_t>{kId});

                    if (change == Change::kReuse) {
                        EXPECT_TRUE(index.RemoveHash(c.oldHash, kId));
                        EXPECT_TRUE(Found(index, c.oldHash).empty());
                        owner.column[kId] = c.newHash;
                        index.Insert(c.newHash, kId);
                    } else {
                        owner.column[kId] = c.newHash;
                        if (change == Change::kRenameInsertingFirst) {
                            index.Insert(c.newHash, kId);
                            EXPECT_EQ(Found(index, c.newHash), std::vector<int32_t>{kId});
                        }
                        EXPECT_TRUE(index.RemoveHash(c.oldHash, kId));
                        if (change == Change::kRenameRemovingFirst) index.Insert(c.newHash, kId);
                    }
                    EXPECT_EQ(Found(index, c.newHash), std::vector<int32_t>{kId});
                    if (c.oldHash != c.newHash) {
                        EXPECT_TRUE(Found(index, c.oldHash).empty());
                    }
                    EXPECT_EQ(index.Count(c.newHash, kId), 1u);
                    EXPECT_EQ(index.Size(), size_t{kOthers} + 1);
                    // And it leaves by its new hash.
                    EXPECT_TRUE(index.RemoveHash(c.newHash, kId));
                    EXPECT_TRUE(Found(index, c.newHash).empty());
                    EXPECT_EQ(index.Size(), size_t{kOthers});
                }
            }
        }
    }
}

// A folder's records leave the index in one pass: the same entries as removing them one by one,
// pairs the index does not hold (or holds under another group) passed over.
TEST(NameHashIndex, RemovingManyPairsAtOnceEqualsOneByOne) {
    std::mt19937 random(77);
    for (int round = 0; round < 20; ++round) {
        Owner owner(320);
        哈希值二分查找 batch(owner.Column());
        哈希值二分查找 single(owner.Column());
        for (int32_t id = 0; id < 300; ++id) {
            owner.column[id] = static_cast<int32_t>(random() % 40) - 20;
            batch.Insert(owner.column[id], id);
            single.Insert(owner.column[id], id);
        }
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int i = 0; i < 60; ++i)
            pairs.emplace_back(static_cast<int32_t>(random() % 40) - 20, random() % 320);
        size_t removed = 0;
        for (const auto& [hash, id] : pairs)
            removed += single.RemoveHash(hash, id) ? 1 : 0;
        EXPECT_EQ(batch.RemovePairs(pairs), removed);
        EXPECT_EQ(batch.RecordIds(), single.RecordIds());
    }
}

TEST(NameHashIndex, IgnoresNegativeIdsAndHashesItHoldsNoRecordOf) {
    Owner owner(4);
    owner.column = {10, 20, 5, 7};
    哈希值二分查找 index(owner.Column());
    index.Insert(10, 0);
    index.Insert(20, 1);
    index.Insert(5, 2);
    index.Insert(7, -1);  // no record: nothing
    EXPECT_EQ(index.Size(), 3u);
    EXPECT_EQ(index.RecordIds(), (std::vector<int32_t>{0, 1, 2}));
    // Record 3's column cell says 7, but the index holds no entry of it.
    std::vector<int32_t> none;
    EXPECT_FALSE(index.FindAll(7, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(index.RemoveHash(7, -1));
}

// A table that cannot show its hashes as a column: a query hands on every id of its group, the
// caller telling the records apart by name, and no id is lost as the index grows.
TEST(NameHashIndex, WithoutAColumnAQueryHandsOnItsWholeGroup) {
    哈希值二分查找 index([] { return std::span<const int32_t>(); }, 16);
    std::mt19937 random(9);
    std::vector<int32_t> hashes;
    for (int32_t id = 0; id < 2000; ++id) {
        hashes.push_back(static_cast<int32_t>(random()));
        index.Insert(hashes.back(), id);
    }
    for (int32_t id = 0; id < 2000; id += 7) {
        const std::vector<int32_t> found = Found(index, hashes[id]);
        EXPECT_TRUE(std::binary_search(found.begin(), found.end(), id)) << id;
    }
}

TEST(NameHashIndex, RemovingOneOfTwoEqualNamesKeepsTheOther) {
    Owner owner(10);
    owner.column[4] = owner.column[9] = NameHashOf(u"readme.txt");
    哈希值二分查找 index(owner.Column());
    index.Insert(NameHashOf(u"readme.txt"), 4);
    index.Insert(NameHashOf(u"readme.txt"), 9);
    EXPECT_FALSE(index.Remove(u"readme.txt", 5));
    EXPECT_TRUE(index.Remove(u"readme.txt", 9));
    EXPECT_EQ(Found(index, NameHashOf(u"readme.txt")), std::vector<int32_t>{4});
}

// An index of half a million names takes about four bytes per name, the record id, when filled
// and after a burst of new names: the hashes stay in the table's column.
TEST(NameHashIndex, TakesAboutFourBytesPerName) {
    std::mt19937 random(5);
    constexpr int32_t kNames = 500'000;
    constexpr int32_t kBurst = 20'000;
    Owner owner(kNames + kBurst);
    std::vector<int32_t> ids(kNames);
    for (int32_t i = 0; i < kNames + kBurst; ++i)
        owner.column[i] = static_cast<int32_t>(random());
    for (int32_t i = 0; i < kNames; ++i)
        ids[i] = i;
    哈希值二分查找 index(owner.Column());
    index.Fill(ids, owner.column);
    EXPECT_LT(index.BytesUsed(), size_t{45} * kNames / 10) << index.BytesUsed() << " bytes";
    for (int32_t i = kNames; i < kNames + kBurst; ++i)
        index.Insert(owner.column[i], i);
    EXPECT_EQ(index.RecordIds().size(), size_t{kNames} + kBurst);  // merged
    EXPECT_LT(index.BytesUsed(), size_t{45} * (kNames + kBurst) / 10)
        << index.BytesUsed() << " bytes";
    std::vector<int32_t> found;
    for (int32_t i = 0; i < kNames + kBurst; i += 997) {
        found.clear();
        ASSERT_TRUE(index.FindAll(owner.column[i], found));
        EXPECT_NE(std::find(found.begin(), found.end(), i), found.end());
    }
}

TEST(NameHashIndex, FillTakesIdsInAnyOrderOrTheTablesLiveSlots) {
    Owner owner(4);
    owner.column = {30, INT_MIN, 0, INT_MAX};
    哈希值二分查找 index(owner.Column());
    // Ids padded with zeros for the free slots, as the table collects them.
    index.Fill({3, 1, 0, 0, 0}, {INT_MAX, INT_MIN, 30});
    EXPECT_EQ(index.Size(), 3u);
    EXPECT_EQ(Found(index, 30), std::vector<int32_t>{0});
    EXPECT_EQ(Found(index, INT_MIN), std::vector<int32_t>{1});
    EXPECT_EQ(Found(index, INT_MAX), std::vector<int32_t>{3});
    // Straight from the table: the live slots (0 and 3) under their column cells.
    const uint64_t live = 0b1001;
    index.FillLive(4, &live, owner.column);
    EXPECT_EQ(index.RecordIds(), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(Found(index, 30), std::vector<int32_t>{0});
    EXPECT_TRUE(Found(index, INT_MIN).empty());
    index.Fill({}, {});
    EXPECT_EQ(index.Size(), 0u);
    index.Insert(0, 2);
    EXPECT_EQ(index.RecordIds(), std::vector<int32_t>{2});
}

}  // namespace
}  // namespace tolvane
