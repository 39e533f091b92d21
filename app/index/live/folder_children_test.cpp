#include "app/index/live/folder_children.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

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

std::vector<int32_t> BelowByChildren(const FolderChildren& children, int32_t id) {
    std::vector<int32_t> below{-7};  // what was there stays in front
    children.CollectBelow(id, below);
    EXPECT_EQ(below.front(), -7);
    below.erase(below.begin());
    return below;
}

void ExpectSameAsChains(const FolderChildren& children) {
    const int32_t slots = [] {
        TableReadHold hold(FileTable.Lock());
        return FileTable.Table().SlotCount();
    }();
    for (int32_t id = 0; id < slots; ++id)
        ASSERT_EQ(BelowByChildren(children, id), BelowByChains(id)) << "below " << id;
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
                    children.CollectBelow(some, gone);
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
    TableReadHold hold(FileTable.Lock());
    children.Fill(ViewFileColumns(FileTable.Table()));
    const uint64_t before = children.Visited();
    std::vector<int32_t> below;
    children.CollectBelow(small, below);
    EXPECT_EQ(below, (std::vector<int32_t>{inner, file}));
    EXPECT_EQ(children.Visited() - before, 2u);
    // A damaged parent far outside the table links nowhere (and makes no room for it).
    children.Link(file, INT32_MAX - 1, FileTable.Table().SlotCount());
    below.clear();
    children.CollectBelow(small, below);
    EXPECT_EQ(below, std::vector<int32_t>{inner});
}

// A table of folders of ten files each: the index takes about four bytes per record (each id once,
// a range per folder), not a list node per slot.
TEST(FolderChildrenTest, TakesAboutFourBytesPerRecord) {
    testing_util::ResetFileTable();
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    for (int folder = 0; folder < 2000; ++folder) {
        const int32_t id = AddFileRecord(u"d", root, kFolderType);
        for (int i = 0; i < 10; ++i)
            AddFileRecord(u"f", id, 0);
    }
    FolderChildren children;
    TableReadHold hold(FileTable.Lock());
    children.Fill(ViewFileColumns(FileTable.Table()));
    const size_t records = static_cast<size_t>(FileTable.Table().RecordCount());
    EXPECT_LT(children.BytesUsed(), records * 5) << children.BytesUsed() << " bytes";
}

TEST(FolderChildrenTest, DoesNothingUntilFilled) {
    testing_util::ResetFileTable();
    const int32_t root = AddFileRecord(u"/", -1, kFolderType);
    FolderChildren children;
    children.Link(AddFileRecord(u"a", root, 0), root, 2);  // not filled: the fill reads it later
    std::vector<int32_t> below;
    children.CollectBelow(root, below);
    EXPECT_TRUE(below.empty());
    TableReadHold hold(FileTable.Lock());
    children.Fill(ViewFileColumns(FileTable.Table()));
    children.CollectBelow(root, below);
    EXPECT_EQ(below, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace tolvane
