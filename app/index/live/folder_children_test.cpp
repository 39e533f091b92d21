#include "app/index/live/folder_children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>

#include "app/index/live/folder_children_runs.h"
#include "app/index/table/file_table_test_util.h"

namespace tolvane {
namespace {

using testing_util::AddFileRecord;

// What is below record id, found the slow way: every live record's parent chain is followed up
// until it reaches id, leaves the slots, meets an empty slot or loops.
std::vector<int32_t> BelowByChains(int32_t id) {
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    std::vector<int32_t> below;
    for (int32_t i = 0; i < columns.slotCount; ++i) {
        if (i == id) continue;
        int32_t current = i;
        for (int32_t steps = 0; steps <= columns.slotCount && columns.IsLive(current); ++steps) {
            const int32_t parent = columns.Parent(current);
            if (parent == id) {
                below.push_back(i);
                break;
            }
            if (parent < 0 || parent >= columns.slotCount) break;
            current = parent;
        }
    }
    return below;
}

std::vector<int32_t> BelowByChildren(const FolderChildren& children, const FileColumns& columns,
                                     int32_t id) {
    std::vector<int32_t> below{-7};  // what was there stays in front
    children.CollectBelow(id, columns, below);
    EXPECT_EQ(below.front(), -7);
    below.erase(below.begin());
    return below;
}

// Both collects of every slot against the parent column: what lies below it, and its own
// children alone.
void ExpectSameAsChains(const FolderChildren& children) {
    std::vector<std::vector<int32_t>> byParent;
    {
        TableReadHold hold(FileTable.Lock());
        const FileColumns columns = ViewFileColumns(FileTable.Table());
        byParent.resize(static_cast<size_t>(columns.slotCount));
        for (int32_t i = 0; i < columns.slotCount; ++i) {
            const int32_t parent = columns.IsLive(i) ? columns.Parent(i) : -1;
            if (parent >= 0 && parent < columns.slotCount && parent != i)
                byParent[static_cast<size_t>(parent)].push_back(i);
        }
    }
    for (int32_t id = 0; id < static_cast<int32_t>(byParent.size()); ++id) {
        const std::vector<int32_t> chains = BelowByChains(id);
        TableReadHold hold(FileTable.Lock());
        const FileColumns columns = ViewFileColumns(FileTable.Table());
        ASSERT_EQ(BelowByChildren(children, columns, id), chains) << "below " << id;
        std::vector<int32_t> own;
        children.CollectChildren(id, columns, own);
        ASSERT_EQ(own, byParent[static_cast<size_t>(id)]) << "children of " << id;
    }
}

int32_t SlotCount() {
    TableReadHold hold(FileTable.Lock());
    return FileTable.Table().SlotCount();
}

// Random tables changed the ways the file-change manager changes them: records added under
// random parents (reusing freed ids, first in first out), deleted alone or with what is below
// them, moved to other parents, including moves that make a chain loop and parents that are
// empty slots; the index, kept in step, always gives what the parent chains give, whether the
// changes are packed in after every few (mergeAfter 1 and 3) or wait all along (the default).
TEST(FolderChildrenTest, FollowsTheParentColumnThroughAddsDeletesMovesAndReuse) {
    for (uint32_t seed = 1; seed <= 9; ++seed) {
        const size_t mergeAfter = seed % 3 == 0 ? 4096 : seed % 3 == 1 ? 1 : 3;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", mergeAfter " << mergeAfter);
        std::mt19937 random(seed);
        testing_util::ResetFileTable();
        std::vector<int32_t> live;
        for (int i = 0; i < 40; ++i) {
            const int32_t parent = live.empty() ? -1 : live[random() % live.size()];
            live.push_back(AddFileRecord(u"n", parent, kFolderType));
        }
        FolderChildren children(mergeAfter);
        {
            TableReadHold hold(FileTable.Lock());
            children.Fill(ViewFileColumns(FileTable.Table()));
        }
        ExpectSameAsChains(children);
        for (int step = 0; step < 300; ++step) {
            const int32_t some = live.empty() ? -1 : live[random() % live.size()];
            switch (random() % 4) {
                case 0: {  // add, possibly under an empty slot
                    const int32_t parent =
                        some == -1 ? -1 : (random() % 8 == 0 ? (some + 1) % SlotCount() : some);
                    const int32_t id = AddFileRecord(u"n", parent, kFolderType);
                    children.Link(id, parent, SlotCount());
                    live.push_back(id);
                    break;
                }
                case 1:  // delete one record (its children keep naming its slot)
                    if (some == -1) break;
                    testing_util::DeleteFileRecord(some);
                    children.Unlink(some);
                    std::erase(live, some);
                    break;
                case 2: {  // delete a record with everything below it
                    if (some == -1) break;
                    std::vector<int32_t> gone;
                    {
                        TableReadHold hold(FileTable.Lock());
                        children.CollectBelow(some, ViewFileColumns(FileTable.Table()), gone);
                    }
                    gone.push_back(some);
                    for (const int32_t id : gone) {
                        testing_util::DeleteFileRecord(id);
                        children.Unlink(id);
                        std::erase(live, id);
                    }
                    break;
                }
                default: {  // move, sometimes under its own subtree (a loop) or to no parent
                    if (some == -1) break;
                    const int32_t parent =
                        random() % 10 == 0 ? -1 : live[random() % live.size()];
                    testing_util::SetParent(some, parent);
                    children.Link(some, parent, SlotCount());
                    break;
                }
            }
            // As its owner does after each change, holding the reader lock.
            {
                TableReadHold hold(FileTable.Lock());
                children.PackWhenDue(ViewFileColumns(FileTable.Table()));
            }
            if (step % 25 == 0) ExpectSameAsChains(children);
        }
        ExpectSameAsChains(children);
    }
}

TEST(FolderChildrenTest, ACollectGoesThroughTheSubtreeOnly) {
    testing_util::ResetFileTable();
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    const int32_t big = AddFileRecord(u"big", root, kFolderType);
    for (int i = 0; i < 5000; ++i)
        AddFileRecord(u"f", big, 0);
    const int32_t small = AddFileRecord(u"small", root, kFolderType);
    const int32_t inner = AddFileRecord(u"inner", small, kFolderType);
    const int32_t file = AddFileRecord(u"g", inner, 0);
    FolderChildren children;
    {
        TableReadHold hold(FileTable.Lock());
        children.Fill(ViewFileColumns(FileTable.Table()));
        const uint64_t before = children.Visited();
        std::vector<int32_t> below;
        children.CollectBelow(small, ViewFileColumns(FileTable.Table()), below);
        EXPECT_EQ(below, (std::vector<int32_t>{inner, file}));
        EXPECT_EQ(children.Visited() - before, 2u);
    }
    // A damaged parent far outside the table links nowhere (and makes no room for it).
    testing_util::SetParent(file, INT32_MAX - 1);
    TableReadHold hold(FileTable.Lock());
    children.Link(file, INT32_MAX - 1, FileTable.Table().SlotCount());
    std::vector<int32_t> below;
    children.CollectBelow(small, ViewFileColumns(FileTable.Table()), below);
    EXPECT_EQ(below, std::vector<int32_t>{inner});
}

// Tables of folders of ten files each: where each folder's files were given slots together (as a
// build gives them) the index takes well under a byte per record, and where they are spread over
// the table (file i of every folder, then file i + 1 of every folder) under three.
TEST(FolderChildrenTest, TakesUnderAByteAPerRecordWhereChildrenLieTogether) {
    constexpr int kFolders = 2000;
    for (const bool together : {true, false}) {
        SCOPED_TRACE(together ? "files together" : "files spread");
        testing_util::ResetFileTable();
        const int32_t root = AddFileRecord(u"/", -1, kFolderType);
        std::vector<int32_t> folders;
        for (int folder = 0; folder < kFolders; ++folder) {
            folders.push_back(AddFileRecord(u"d", root, kFolderType));
            for (int i = 0; i < 10 && together; ++i)
                AddFileRecord(u"f", folders.back(), 0);
        }
        for (int i = 0; i < 10 && !together; ++i)
            for (const int32_t folder : folders)
                AddFileRecord(u"f", folder, 0);
        FolderChildren children;
        TableReadHold hold(FileTable.Lock());
        children.Fill(ViewFileColumns(FileTable.Table()));
        const size_t records = static_cast<size_t>(FileTable.Table().RecordCount());
        EXPECT_LT(children.BytesUsed(), records * (together ? 1 : 3))
            << children.BytesUsed() << " bytes";
    }
}

// A folder's children as packed runs: any ascending ids in [0, INT32_MAX] come back as they went
// in (a repeated id once), in the bytes that were counted, and a run of consecutive ids, or a
// child near the one before, takes a byte or three.
TEST(FolderChildrenTest, PacksAnyAscendingIdsAsRuns) {
    std::vector<int32_t> consecutive;
    for (int32_t id = 8; id < 100008; ++id)
        consecutive.push_back(id);
    struct Case {
        const char* what;
        int32_t folder;
        std::vector<int32_t> ids;
        size_t mostBytes;  // 0: any size
    };
    const std::vector<Case> cases = {
        {"no child", 4, {}, 0},
        {"one child right after its folder", 5, {6}, 1},
        {"one child before its folder", 100, {3}, 2},
        {"one child far before its folder", INT32_MAX - 1, {0}, 5},
        {"one child far after its folder", 0, {INT32_MAX - 1}, 5},
        {"the last id", 0, {INT32_MAX}, 5},
        {"many consecutive", 7, consecutive, 4},
        {"gaps beyond 2^21 and 2^28 up to the last ids", 0,
         {0, (1 << 21) + 5, (1 << 28) + 3, (1 << 28) + 4, INT32_MAX - 1, INT32_MAX}, 0},
        {"runs and single ids", 10, {11, 12, 13, 20, 22, 23, 1000, 1001, 1003}, 9},
        {"a repeated id", 1, {2, 2, 3, 5, 5, 6, 9, 9}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t counted = folder_runs::Pack(c.folder, c.ids, nullptr);
        std::vector<uint8_t> bytes(counted + 1, 0xAA);
        EXPECT_EQ(folder_runs::Pack(c.folder, c.ids, bytes.data()), counted);
        EXPECT_EQ(bytes.back(), 0xAA) << "wrote past the bytes it counted";
        if (c.mostBytes != 0) {
            EXPECT_LE(counted, c.mostBytes);
        }
        std::vector<int32_t> back;
        folder_runs::Unpack(c.folder, bytes.data(), bytes.data() + counted,
                            [&back](int32_t id) { back.push_back(id); });
        std::vector<int32_t> expected = c.ids;
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(back, expected);
    }
}

// The ids that name each live record's parent (-1: none), for a FolderChildren fill without the
// file table; ids beyond it are records linked later.
struct ParentColumn {
    std::vector<int32_t> parents;  // kDead: no record in that slot
    std::vector<uint64_t> live;
    static constexpr int32_t kDead = -2;

    FileColumns View() {
        live.assign((parents.size() + 63) / 64, 0);
        for (size_t id = 0; id < parents.size(); ++id)
            if (parents[id] != kDead) live[id / 64] |= uint64_t{1} << (id % 64);
        FileColumns columns;
        columns.slotCount = static_cast<int32_t>(parents.size());
        columns.live = live.data();
        columns.parents = parents.data();
        return columns;
    }
    // Record id names parent (kDead: it is deleted); slots up to it are made, empty.
    void Set(int32_t id, int32_t parent) {
        if (static_cast<size_t>(id) >= parents.size())
            parents.resize(static_cast<size_t>(id) + 1, kDead);
        parents[static_cast<size_t>(id)] = parent;
    }
};

// What is below id when the live records name the parents in `parentOf`: as BelowByChains.
std::vector<int32_t> BelowByModel(const std::map<int32_t, int32_t>& parentOf, int32_t id) {
    std::vector<int32_t> below;
    for (const auto& [record, unused] : parentOf) {
        if (record == id) continue;
        int32_t current = record;
        for (size_t steps = 0; steps <= parentOf.size(); ++steps) {
            const auto link = parentOf.find(current);
            if (link == parentOf.end()) break;
            if (link->second == id) {
                below.push_back(record);
                break;
            }
            current = link->second;
        }
    }
    return below;
}

// Folders whose children lie in runs, then records deleted inside and at the ends of the runs,
// ids reused and moved, and ids far beyond the table (2^21 and more) linked, deleted and reused:
// the collects below the folders, and a few files, give what the parent chains give after every
// change, before and after the packing it may be due for, whether the changes are packed in at
// once (mergeAfter 1), after a few (3) or wait all along (4096).
TEST(FolderChildrenTest, KeepsRunsRightThroughMarksFarIdsAndRepacks) {
    constexpr int32_t kFar = (1 << 21) + 300;
    constexpr int32_t kNear = (1 << 21) + 7;
    for (const size_t mergeAfter : {size_t{1}, size_t{3}, size_t{4096}}) {
        SCOPED_TRACE(::testing::Message() << "mergeAfter " << mergeAfter);
        // 0 the root; 1 folder A with files 2..201; 202 folder B with files 203..252; 253 folder C
        // in A with files 254..260; 261 an empty slot; 262 a file of C.
        ParentColumn column;
        column.parents = {-1, 0};
        for (int32_t id = 2; id <= 201; ++id)
            column.parents.push_back(1);
        column.parents.push_back(0);
        for (int32_t id = 203; id <= 252; ++id)
            column.parents.push_back(202);
        column.parents.push_back(1);
        for (int32_t id = 254; id <= 260; ++id)
            column.parents.push_back(253);
        column.parents.push_back(ParentColumn::kDead);
        column.parents.push_back(253);
        std::map<int32_t, int32_t> parentOf;
        for (size_t id = 0; id < column.parents.size(); ++id)
            if (column.parents[id] != ParentColumn::kDead)
                parentOf[static_cast<int32_t>(id)] = column.parents[id];
        FolderChildren children(mergeAfter);
        children.Fill(column.View());
        int32_t slots = static_cast<int32_t>(column.parents.size());

        struct Step {
            const char* what;
            int32_t id;
            int32_t parent;  // kUnlink: the record is deleted
        };
        constexpr int32_t kUnlink = INT32_MIN;
        const std::vector<Step> steps = {
            {"delete inside a run", 50, kUnlink},
            {"delete next to it", 51, kUnlink},
            {"delete the first of a run", 2, kUnlink},
            {"delete the last of a run", 201, kUnlink},
            {"delete a folder (its children stay with its slot)", 253, kUnlink},
            {"reuse an id inside a run", 50, 1},
            {"move from inside one run into another folder", 100, 202},
            {"reuse the folder's id", 253, 202},
            {"link far beyond the table", kFar, 1},
            {"link under the far id", 201, kFar},
            {"link 2^21 past the table", kNear, 253},
            {"link under an empty slot", 2, 261},
            {"link the empty slot", 261, kNear},
            {"delete the far folder", kFar, kUnlink},
            {"reuse the far id", kFar, 202},
            {"move a whole run's folder", 1, kFar},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.parent == kUnlink) {
                column.Set(step.id, ParentColumn::kDead);
                children.Unlink(step.id);
                parentOf.erase(step.id);
            } else {
                slots = std::max(slots, step.id + 1);
                column.Set(step.id, step.parent);
                children.Link(step.id, step.parent, slots);
                parentOf[step.id] = step.parent;
            }
            const FileColumns columns = column.View();
            for (const bool packed : {false, true}) {
                if (packed) children.PackWhenDue(columns);
                for (const int32_t id : {0, 1, 2, 50, 100, 201, 202, 253, 261, kNear, kFar})
                    ASSERT_EQ(BelowByChildren(children, columns, id), BelowByModel(parentOf, id))
                        << "below " << id << (packed ? ", packed" : ", waiting");
            }
        }
    }
}

// Folders side by side whose children interleave, so that each child is a run of its own: the
// bytes of their 64 slots take from a few dozen to hundreds of thousands of bytes, and each
// folder's children are found whole among them, as filled and after a repack.
TEST(FolderChildrenTest, FindsEachFoldersChildrenHoweverManyBytesItsNeighboursTake) {
    for (const int32_t each : {10, 300, 70000}) {
        SCOPED_TRACE(::testing::Message() << each << " children each");
        // 0 the root; 1, 2, 3 folders in it; 4 folder in 1; then the children of 1, 2 and 3 in
        // turns, and a file of 4 last.
        ParentColumn column;
        column.parents = {-1, 0, 0, 0, 1};
        std::vector<std::vector<int32_t>> expected(5);
        expected[0] = {1, 2, 3, 4};
        expected[1] = {4};
        for (int32_t i = 0; i < each; ++i) {
            for (const int32_t folder : {1, 2, 3}) {
                const int32_t id = static_cast<int32_t>(column.parents.size());
                column.parents.push_back(folder);
                expected[static_cast<size_t>(folder)].push_back(id);
                expected[0].push_back(id);
            }
        }
        const int32_t last = static_cast<int32_t>(column.parents.size());
        column.parents.push_back(4);
        expected[4] = {last};
        expected[1].push_back(last);
        expected[0].push_back(last);
        for (const bool repacked : {false, true}) {
            SCOPED_TRACE(repacked ? "repacked" : "filled");
            FolderChildren children(1);
            const FileColumns columns = column.View();
            children.Fill(columns);
            if (repacked) {
                children.Link(last, 4, last + 1);  // waits, then packs with the rest
                children.PackWhenDue(columns);
            }
            for (int32_t folder = 0; folder <= 4; ++folder)
                EXPECT_EQ(BelowByChildren(children, columns, folder),
                          expected[static_cast<size_t>(folder)])
                    << "below " << folder;
        }
    }
}

// Big subtrees whose ids lie close together or far apart, with children linked later in between:
// every collect gives the ids below in slot order, as the parent chains do.
TEST(FolderChildrenTest, CollectsBigSubtreesInSlotOrderHoweverTheirIdsSpread) {
    for (const int32_t spacing : {1, 3, 64, 65, 1000}) {
        SCOPED_TRACE(::testing::Message() << "ids " << spacing << " apart");
        // 0 the root, 1 a folder in it; 2000 records from slot 2 on, every spacing-th slot: the
        // first half in 1, the second half in the first record of the first half.
        ParentColumn column;
        column.parents.assign(2 + 2000 * static_cast<size_t>(spacing), ParentColumn::kDead);
        column.parents[0] = -1;
        column.parents[1] = 0;
        std::map<int32_t, int32_t> parentOf{{0, -1}, {1, 0}};
        for (int32_t k = 0; k < 2000; ++k) {
            const int32_t id = 2 + k * spacing;
            const int32_t parent = k < 1000 ? 1 : 2;
            column.parents[static_cast<size_t>(id)] = parent;
            parentOf[id] = parent;
        }
        FolderChildren children;
        children.Fill(column.View());
        const int32_t slots = static_cast<int32_t>(column.parents.size());
        // Links made later, waiting: into the middle of the range and past its end.
        for (const int32_t id : {slots / 2 + 1, slots + 5}) {
            if (parentOf.contains(id)) continue;
            column.Set(id, id % 2 == 0 ? 1 : 2);
            children.Link(id, id % 2 == 0 ? 1 : 2, std::max(slots, id + 1));
            parentOf[id] = id % 2 == 0 ? 1 : 2;
        }
        const FileColumns columns = column.View();
        for (const int32_t folder : {0, 1, 2})
            EXPECT_EQ(BelowByChildren(children, columns, folder), BelowByModel(parentOf, folder))
                << "below " << folder;
    }
}

// A table of 8 pages of slots: links made in two folders are packed by writing those folders'
// pages alone, and links gone are left standing (the column says they no longer hold) until they
// are a quarter of all, when every page is written again without them. The collects give what
// the parent chains give throughout.
TEST(FolderChildrenTest, PacksOnlyThePagesOfFoldersThatGainedChildren) {
    constexpr int32_t kPage = 4096;
    constexpr int32_t kSlots = 8 * kPage;
    // Slot 0 the root; folders at every 64th slot, each holding the 63 slots after it.
    ParentColumn column;
    column.parents.assign(kSlots, 0);
    column.parents[0] = -1;
    std::map<int32_t, int32_t> parentOf{{0, -1}};
    for (int32_t id = 1; id < kSlots; ++id) {
        column.parents[static_cast<size_t>(id)] = id % 64 == 0 ? 0 : id & ~63;
        parentOf[id] = column.parents[static_cast<size_t>(id)];
    }
    constexpr size_t kMergeAfter = 100;
    FolderChildren children(kMergeAfter);
    children.Fill(column.View());
    // New records past the table, half in a folder of page 3, half in one of page 6.
    const int32_t folderA = 3 * kPage + 64;
    const int32_t folderB = 6 * kPage + 128;
    for (int32_t k = 0; k < static_cast<int32_t>(kMergeAfter); ++k) {
        const int32_t id = kSlots + k;
        const int32_t parent = k % 2 == 0 ? folderA : folderB;
        column.Set(id, parent);
        parentOf[id] = parent;
        children.Link(id, parent, id + 1);
    }
    ASSERT_TRUE(children.PackDue());
    uint64_t pages = children.PagesPacked();
    children.PackWhenDue(column.View());
    EXPECT_EQ(children.PagesPacked() - pages, 2u);
    // Records stored again in their folder (a rename) stay as packed; moved ones wait.
    for (int32_t id = 1; id < 2 * kPage; ++id)
        children.Link(id, column.parents[static_cast<size_t>(id)], kSlots + 200);
    EXPECT_FALSE(children.PackDue());
    const auto expectChains = [&] {
        const FileColumns columns = column.View();
        for (const int32_t id : {0, 64, folderA, folderB, 7 * kPage})
            ASSERT_EQ(BelowByChildren(children, columns, id), BelowByModel(parentOf, id))
                << "below " << id;
    };
    expectChains();
    // Files removed all over the table: nothing is written until they are a quarter of the links,
    // then every page (the 8, and the one the new records took).
    pages = children.PagesPacked();
    int32_t removed = 0;
    for (int32_t id = 1; id < kSlots && !children.PackDue(); id += 2) {
        if (id % 64 == 0) continue;
        column.Set(id, ParentColumn::kDead);
        parentOf.erase(id);
        children.Unlink(id);
        ++removed;
        EXPECT_EQ(children.PagesPacked(), pages);
    }
    EXPECT_GE(removed, kSlots / 4);
    children.PackWhenDue(column.View());
    EXPECT_EQ(children.PagesPacked() - pages, 9u);
    expectChains();
}

TEST(FolderChildrenTest, DoesNothingUntilFilled) {
    testing_util::ResetFileTable();
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    FolderChildren children;
    children.Link(AddFileRecord(u"a", root, 0), root, 2);  // not filled: the fill reads it later
    std::vector<int32_t> below;
    TableReadHold hold(FileTable.Lock());
    children.CollectBelow(root, ViewFileColumns(FileTable.Table()), below);
    EXPECT_TRUE(below.empty());
    children.Fill(ViewFileColumns(FileTable.Table()));
    children.CollectBelow(root, ViewFileColumns(FileTable.Table()), below);
    EXPECT_EQ(below, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace tolvane
