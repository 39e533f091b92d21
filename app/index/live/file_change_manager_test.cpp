#include "app/index/live/file_change_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "app/core/index_roots.h"
#include "app/core/path_helpers.h"
#include "app/index/build/database_build.h"
#include "app/index/live/catch_up.h"
#include "app/index/live/fat_image_test_util.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_priority.h"
#include "util/letter_mask.h"
#include "app/index/live/path_lookup.h"
#include "app/index/table/record_path.h"
#include "app/index/query/sort_order.h"
#include "app/results/result_list.h"
#include "platform/message_box.h"
#include "platform/shared_resources_test_util.h"
#include "platform/saved_environment_test_util.h"
#include "platform/text_codec.h"
#include "platform/trash.h"
#include "platform/unprivileged_test_util.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A record as the comparison sees it.
struct Entry {
    bool isDirectory;
    std::string parent;  // the parent's path, "" for a root
    int64_t size;
    double time;  // the last write, a folder's included: it follows the disk as well
    int32_t type;      // 文件类型, from the name's extension
    int32_t priority;  // the starting priority a build gives, which a rename must follow
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << (e.isDirectory ? "dir" : "file") << " in " << e.parent << " size " << e.size
              << " time " << std::setprecision(17) << e.time << " type " << e.type
              << " priority " << e.priority;
}

void BuildInto(IndexRecordSink& sink, const std::vector<std::string>& roots) {
    IndexBuildOptions options;
    options.isAdministrator = false;  // walk the folders
    IndexBuildContext context(std::move(options));
    context.SetFileTable(sink);
    std::vector<std::u16string> roots16;
    for (const std::string& root : roots)
        roots16.push_back(Utf8ToUtf16(root));
    context.SetIndexRoots(roots16);
    for (const std::u16string& root : roots16)
        context.IndexDrive(root);
}

void BuildInto(IndexRecordSink& sink, const std::string& root) {
    BuildInto(sink, std::vector<std::string>{root});
}

// Every live record of FileTable by path; duplicates fail the test.
Snapshot TableSnapshot() {
    Snapshot snap;
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    std::vector<char> buffer(kRecordPathBufferSize);
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        if (!table.IsLive(id)) continue;
        const std::string path = BuildRecordPath(id, buffer.data());
        const int32_t parent = table.GetInt32(id, FileFieldIndex.父索引);
        const std::string parentPath = parent == -1 ? "" : BuildRecordPath(parent, buffer.data());
        const int8_t type = static_cast<int8_t>(table.GetInt32(id, FileFieldIndex.文件类型));
        const Entry e{type == kFolderType,
                      parentPath,
                      table.GetInt64(id, FileFieldIndex.文件大小),
                      table.GetDouble(id, FileFieldIndex.修改时间),
                      type,
                      table.GetInt32(id, FileFieldIndex.优先级)};
        EXPECT_TRUE(snap.emplace(path, e).second) << "duplicate record " << path;
    }
    return snap;
}

// Lists what differs, so that a failure shows the few entries that matter.
void ExpectSameSnapshot(const Snapshot& table, const Snapshot& disk) {
    int shown = 0;
    for (const auto& [path, e] : disk) {
        const auto it = table.find(path);
        if (it == table.end()) {
            ADD_FAILURE() << "missing from the table: " << path << " " << e;
        } else if (!(it->second == e)) {
            ADD_FAILURE() << "differs: " << path << " table " << it->second << ", disk " << e;
        } else {
            continue;
        }
        if (++shown == 200000) return;
    }
    for (const auto& [path, e] : table) {
        if (!disk.count(path)) ADD_FAILURE() << "ghost in the table: " << path << " " << e;
        if (!disk.count(path) && ++shown == 200000) return;
    }
}

// A fresh build of the roots, seen the same way.
Snapshot FreshSnapshot(const std::vector<std::string>& roots) {
    class Recorder final : public IndexRecordSink {
      public:
        int32_t InsertRecord(const IndexRecord& r) override {
            const std::string path(r.fullPath);
            paths.push_back(path);
            const FileRecordTraits traits =
                r.traits ? *r.traits
                         : ComputeFileTraits(Utf8ToUtf16Lossless(r.name), r.isDirectory,
                                             Utf8ToUtf16Lossless(r.fullPath));
            snap[path] = {r.isDirectory,
                          r.parentId == -1 ? "" : paths[static_cast<size_t>(r.parentId)],
                          r.size,
                          r.time,
                          static_cast<int8_t>(traits.type),
                          traits.priority};
            return static_cast<int32_t>(paths.size()) - 1;
        }
        std::vector<std::string> paths;
        Snapshot snap;
    } recorder;
    BuildInto(recorder, roots);
    return recorder.snap;
}

Snapshot FreshSnapshot(const std::string& root) {
    return FreshSnapshot(std::vector<std::string>{root});
}

// The index holds exactly one entry per live record, under the record's current name hash, and
// finds the record there once.
void ExpectIndexMatchesTable(const 哈希值二分查找& index) {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    size_t live = 0;
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        if (!table.IsLive(id)) continue;
        ++live;
        const int32_t hash = NameHashOf(table.GetText(id, FileFieldIndex.名称));
        EXPECT_EQ(index.Count(hash, id), 1u) << "record " << id;
        std::vector<int32_t> found;
        index.FindAll(hash, found);
        EXPECT_EQ(std::count(found.begin(), found.end(), id), 1) << "record " << id;
    }
    EXPECT_EQ(index.Size(), live);
}

// The children index names, for every record, exactly what a fresh one made from the table does.
void ExpectChildrenMatchTable(文件变化管理& manager) {
    TableReadHold hold(FileTable.Lock());
    FolderChildren fresh;
    fresh.Fill(ViewFileColumns(FileTable.Table()));
    for (int32_t id = 0; id < FileTable.Table().SlotCount(); ++id) {
        std::vector<int32_t> kept, made;
        manager.Children().CollectBelow(id, ViewFileColumns(FileTable.Table()), kept);
        fresh.CollectBelow(id, ViewFileColumns(FileTable.Table()), made);
        ASSERT_EQ(kept, made) << "below " << id;
    }
}

// Frees `count` new slots highest first, so that the records added next get falling ids: a
// folder's contents then have lower ids than the folder.
void ReuseFreedIdsHighestFirst(int count) {
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    std::vector<int32_t> padding;
    for (int i = 0; i < count; ++i) {
        padding.push_back(table.NewRecordId());
        table.SetValue(padding.back(), FileFieldIndex.名称, u"padding");
    }
    for (auto it = padding.rbegin(); it != padding.rend(); ++it)
        table.DeleteRecord(*it);
}

class ChangeManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvane-changes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = fs::canonical(tmpl).string();
        fs::create_directories(root_ + "/a/sub");
        fs::create_directories(root_ + "/b");
        Write("a/one.txt", 3);
        Write("a/sub/deep.txt", 4);
        {
            std::lock_guard lock(SortOrderLock);
            SortColumn = u"名称";
        }
        BuildTableOfTree();
        manager_.Index().初始化(FileTable);
    }
    // A new table of the tree, every record in the sort order and listed, as after an empty
    // search.
    void BuildTableOfTree(const std::string& root = "") {
        LoadOrCreateFileTable(u"", 1);
        FileTableRecordSink sink(FileTable);
        BuildInto(sink, root.empty() ? root_ : root);
        std::lock_guard lock(SortOrderLock);
        StopLendingSortOrder(false);
        ListAllRecordIds(SortOrderIds, u"", 1);
        std::lock_guard shown(VisibleResultIdsLock);
        VisibleResultIds = SortOrderIds;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Why the inotify watches a test needs cannot be had now (empty when they can): the tests
    // that watch through inotify make a few hundred folders at most.
    // `unprivileged`: the watch runs as RunUnprivileged's user.
    static std::string InotifyShortfall(bool unprivileged = false) {
        return testing::InotifyShortfallOf(unprivileged, 512);
    }

    void Write(const std::string& rel, size_t bytes) {
        std::ofstream(root_ + "/" + rel, std::ios::binary) << std::string(bytes, 'x');
    }
    std::u16string P(const std::string& rel) const { return Utf8ToUtf16(root_ + "/" + rel); }
    void Apply(int32_t action, bool isDirectory, const std::string& rel,
               const std::string& newRel = "") {
        manager_.ApplyChange(action, isDirectory, P(rel), newRel.empty() ? u"" : P(newRel));
    }
    int32_t IdOf(const std::string& rel) { return IdOf(rel, manager_); }
    int32_t IdOf(const std::string& rel, 文件变化管理& manager) {
        TableReadHold hold(FileTable.Lock());
        return 查询路径ID(manager.Index(), GetParentPath(P(rel)), GetFileNamePart(P(rel)), 0);
    }
    // Whether `rel` is in the index, a file with the size it has on the disk: a file just
    // written is found by its creation before the event of its write has been read.
    bool Holds(const std::string& rel, 文件变化管理& manager) {
        const int32_t id = IdOf(rel, manager);
        if (id == -1) return false;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(root_ + "/" + rel, ec))) return true;
        const auto size = fs::file_size(root_ + "/" + rel, ec);
        TableReadHold hold(FileTable.Lock());
        return !ec && FileTable.Table().IsLive(id) &&
               FileTable.Table().GetInt64(id, FileFieldIndex.文件大小) ==
                   static_cast<int64_t>(size);
    }
    // Waits until the manager has applied what is queued and `rel` is in the index, with its
    // size for a file (or not in it, as `found` says); false when that never came.
    bool Settles(文件变化管理& manager, const std::string& rel, bool found) {
        return testing::WaitWhileWorking([&] {
            if (manager.WaitUntilDrained(200) &&
                (found ? Holds(rel, manager) : IdOf(rel, manager) == -1))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing queued yet
            return false;
        });
    }
    void ExpectMatchesDisk() {
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        ExpectIndexMatchesTable(manager_.Index());
        ExpectChildrenMatchTable(manager_);
    }
    // Marks the end of a run of changes with one more, waits until the manager has applied it
    // (they are applied in order, so then all are), stops it and compares with a fresh build.
    // The wait lasts while the manager works, however slowly a busy machine lets it.
    void StopOnceAppliedAndCompare(文件变化管理& manager) {
        ASSERT_NO_FATAL_FAILURE(WaitUntilApplied(manager, "zz-last"));
        manager.Stop();
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        ExpectIndexMatchesTable(manager.Index());
        ExpectChildrenMatchTable(manager);
        ExpectListsHoldLiveRecords();
    }
    // Writes the file `marker` and waits until the manager has applied it and everything before.
    void WaitUntilApplied(文件变化管理& manager, const std::string& marker) {
        Write(marker, 1);
        const auto drained = [&] {
            if (!manager.WaitUntilDrained(200)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        };
        testing::WaitWhileWorking([&] {
            if (Holds(marker, manager)) return true;
            drained();
            return false;
        });
        ASSERT_NE(IdOf(marker, manager), -1)
            << "the last change was never applied, and the manager has stopped working";
        ASSERT_TRUE(testing::WaitWhileWorking(drained));
    }

    // The sort order holds every live record once and nothing else; the result list shows no
    // removed record.
    static void ExpectListsHoldLiveRecords() {
        std::multiset<int32_t> live;
        {
            TableReadHold hold(FileTable.Lock());
            for (int32_t id = 0; id < FileTable.Table().SlotCount(); ++id) {
                if (FileTable.Table().IsLive(id)) live.insert(id);
            }
        }
        std::lock_guard lock(SortOrderLock);
        EXPECT_EQ(std::multiset<int32_t>(SortOrderIds.begin(), SortOrderIds.end()), live);
        std::lock_guard shown(VisibleResultIdsLock);
        for (const int32_t id : VisibleResultIds)
            EXPECT_EQ(live.count(id), 1u) << "a removed record is still listed: " << id;
    }

    std::string root_;
    文件变化管理 manager_;
};

TEST_F(ChangeManagerTest, AdditionsAreAddedOnce) {
    Write("new.txt", 5);
    fs::create_directory(root_ + "/d");
    for (int i = 0; i < 2; ++i) {  // a listing and the folder's own events may both report
        Apply(kWatchAdded, false, "new.txt");
        Apply(kWatchAdded, true, "d");
    }
    Apply(kWatchAdded, false, "missing.txt");  // gone before it was applied
    ExpectMatchesDisk();
    std::lock_guard lock(SortOrderLock);
    EXPECT_EQ(std::count(SortOrderIds.begin(), SortOrderIds.end(), IdOf("new.txt")), 1);
}

// What a comparison with the disk hands on in bulk: a folder found new, read whole where it is
// applied (also when its own change came first, or when it comes twice), and the files of a
// folder whose size or time changed, each taken by its id where that still names it and by its
// path otherwise (an id that names another file leaves that file alone).
TEST_F(ChangeManagerTest, WhatAComparisonHandsOnTogetherEndsLikeAFreshBuild) {
    ASSERT_EQ(manager_.Start({Utf8ToUtf16(root_)}, false), 1);
    fs::create_directories(root_ + "/t/x");
    Write("t/x/y.txt", 1);
    Write("t/z.txt", 2);
    fs::create_directories(root_ + "/u/v");
    Write("u/v/w.txt", 3);
    manager_.QueueEvent(kWatchAdded, 1, P("u"), u"");
    for (const char* tree : {"t", "u", "t"})
        manager_.QueueEvent(kWatchAddedTree, 1, P(tree), u"");
    const int32_t one = IdOf("a/one.txt");
    Write("a/one.txt", 30);
    Write("a/sub/deep.txt", 40);
    manager_.QueueModifiedFiles(P("a"), {{one, "one.txt"}}, manager_.WatchEvents() + 1);
    manager_.QueueModifiedFiles(P("a/sub"), {{one, "deep.txt"}}, manager_.WatchEvents() + 1);
    ASSERT_TRUE(manager_.WaitUntilDrained(120000));
    manager_.Stop();
    ExpectMatchesDisk();
    ExpectListsHoldLiveRecords();
}

// A folder a comparison found new may be something else when its change is applied: a link to a
// folder (which a build never enters) or a file. It is indexed as what is there now, never walked.
TEST_F(ChangeManagerTest, ANewFolderReplacedBeforeItIsAppliedIsTakenAsWhatIsThereNow) {
    fs::create_directories(root_ + "-target/inside/more");
    std::ofstream(root_ + "-target/inside/more/t.txt") << "t";
    struct Cleanup {
        std::string at;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(at, ec);
        }
    } cleanup{root_ + "-target"};
    fs::create_directory_symlink(root_ + "-target", root_ + "/b/link");
    Write("b/file", 5);
    Apply(kWatchAddedTree, true, "b/link");
    Apply(kWatchAddedTree, true, "b/file");
    ExpectMatchesDisk();
}

// New folders handed on while more changes wait are read together, in one walk, once the run of
// them ends: folders side by side, one inside another, one twice, one gone before its turn, and a
// removal among them (which ends the run). A few among many records (their entries join the
// indexes) and most of the table (the indexes are filled again) both end like a fresh build.
TEST_F(ChangeManagerTest, NewFoldersHandedOnTogetherEndLikeAFreshBuild) {
    for (const int known : {0, 300}) {
        SCOPED_TRACE(std::to_string(known) + " other files");
        for (const char* folder : {"many", "n1", "n2", "n3"})
            fs::remove_all(root_ + "/" + folder);
        fs::create_directories(root_ + "/many");
        for (int i = 0; i < known; ++i)
            Write("many/f" + std::to_string(i), 1);
        BuildTableOfTree();
        文件变化管理 manager;
        ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}, false), 1);
        fs::create_directories(root_ + "/n1/q");
        Write("n1/q/r.txt", 2);
        Write("n1/f.txt", 1);
        fs::create_directories(root_ + "/n2");
        Write("n2/g.txt", 3);
        fs::create_directories(root_ + "/n3/deep/er");
        Write("n3/deep/er/h.txt", 4);
        fs::remove(root_ + "/a/one.txt");
        {
            // The manager waits at its first change until every one is queued.
            TableWriteHold hold(FileTable.Lock());
            for (const char* tree : {"n1", "n1/q", "gone", "n1"})
                manager.QueueEvent(kWatchAddedTree, 1, P(tree), u"");
            manager.QueueEvent(kWatchRemoved, 0, P("a/one.txt"), u"");
            for (const char* tree : {"n3", "n2"})
                manager.QueueEvent(kWatchAddedTree, 1, P(tree), u"");
        }
        ASSERT_TRUE(manager.WaitUntilDrained(120000));
        manager.Stop();
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        ExpectIndexMatchesTable(manager.Index());
        ExpectChildrenMatchTable(manager);
        ExpectListsHoldLiveRecords();
        Write("a/one.txt", 3);
    }
}

// A removed record's slot taken again by an entry of another name, and that record renamed: the
// path finds it once under each new name, never under an old one.
TEST_F(ChangeManagerTest, ASlotTakenAgainIsFoundUnderItsNewNamesOnly) {
    const int32_t one = IdOf("a/one.txt");
    fs::remove(root_ + "/a/one.txt");
    Apply(kWatchRemoved, false, "a/one.txt");
    Write("b/new.txt", 2);
    Apply(kWatchAdded, false, "b/new.txt");
    ASSERT_EQ(IdOf("b/new.txt"), one) << "the table did not hand the slot out again";
    EXPECT_EQ(IdOf("a/one.txt"), -1);
    ExpectMatchesDisk();
    fs::rename(root_ + "/b/new.txt", root_ + "/b/newer.txt");
    Apply(kWatchRenamed, false, "b/new.txt", "b/newer.txt");
    EXPECT_EQ(IdOf("b/newer.txt"), one);
    EXPECT_EQ(IdOf("b/new.txt"), -1);
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, WhatIsMadeInARootThatWasEmptyIsAdded) {
    fs::remove_all(root_ + "/a");
    fs::remove_all(root_ + "/b");
    BuildTableOfTree();
    manager_.Index().初始化(FileTable);
    Write("first.txt", 2);
    fs::create_directory(root_ + "/d");
    Apply(kWatchAdded, false, "first.txt");
    Apply(kWatchAdded, true, "d");
    EXPECT_NE(IdOf("first.txt"), -1);
    ExpectMatchesDisk();
}

// A folder that came in from where nothing is watched (a rename whose old half is not ours), or
// from a place the index holds no record of over an empty folder it replaced, is taken with what
// it holds.
TEST_F(ChangeManagerTest, AFolderRenamedFromAnUnknownPlaceComesWithItsContents) {
    fs::create_directories(root_ + "/in/deeper");
    Write("in/deeper/x", 5);
    manager_.ApplyChange(kWatchRenamed, true, u"", P("in"));
    ExpectMatchesDisk();
    fs::create_directories(root_ + "/c/deeper");
    Write("c/deeper/y", 6);
    fs::rename(root_ + "/c", root_ + "/b");
    Apply(kWatchRenamed, true, "c", "b");
    ExpectMatchesDisk();
}

// A swap reported as two renames, each onto the other's name (a reader that read the swap's first
// half late cannot pair them): both names stay, each with what it holds now. A rename onto a
// name whose old place is empty after it still takes that place's record away.
TEST_F(ChangeManagerTest, ASwapReportedAsTwoRenamesKeepsBothNames) {
    fs::create_directories(root_ + "/x/in1");
    fs::create_directories(root_ + "/y/in2/deeper");
    fs::create_directories(root_ + "/e");
    for (const char* rel : {"x/in1/p", "y/in2/deeper/q", "f1", "f2.txt", "g"})
        Write(rel, std::strlen(rel));
    BuildTableOfTree();
    manager_.Index().初始化(FileTable);
    for (const auto& [one, other, folder] :
         {std::tuple{"x", "y", true}, std::tuple{"f1", "f2.txt", false}}) {
        ASSERT_EQ(renameat2(AT_FDCWD, (root_ + "/" + one).c_str(), AT_FDCWD,
                            (root_ + "/" + other).c_str(), RENAME_EXCHANGE),
                  0);
        Apply(kWatchRenamed, folder, one, other);
        Apply(kWatchRenamed, folder, other, one);
        ExpectMatchesDisk();
    }
    fs::rename(root_ + "/x", root_ + "/e");
    Apply(kWatchRenamed, true, "x", "e");
    fs::rename(root_ + "/g", root_ + "/f1");
    Apply(kWatchRenamed, false, "g", "f1");
    ExpectMatchesDisk();
}

// A file made and removed, then a folder made under the same name, all before the changes are
// read: the file's changes find a folder there and must not take it for the file, or the path
// would be held twice (a file record with the folder's size beside the folder's record).
TEST_F(ChangeManagerTest, AChangeOfOneKindNeverTakesAnEntryOfTheOther) {
    fs::create_directory(root_ + "/b/x");
    Apply(kWatchRemoved, false, "b/x");
    Apply(kWatchAdded, false, "b/x");
    Apply(kWatchModified, false, "b/x");
    Apply(kWatchAdded, true, "b/x");
    // And the reverse: a folder's addition where a file is by now.
    Write("b/y", 3);
    Apply(kWatchAdded, true, "b/y");
    Apply(kWatchAdded, false, "b/y");
    // A file replaced by a folder under a renamed folder, found by the refresh.
    fs::remove(root_ + "/a/one.txt");
    fs::create_directory(root_ + "/a/one.txt");
    fs::rename(root_ + "/a", root_ + "/a2");
    Apply(kWatchRenamed, true, "a", "a2");
    ExpectMatchesDisk();
}

// A manager whose first lookup of `when` is followed by `change` on the disk.
class ChangingManager final : public 文件变化管理 {
  public:
    ChangingManager(std::u16string when, std::function<void()> change)
        : when_(std::move(when)), change_(std::move(change)) {}
    bool LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                     bool* isDirectory) override {
        const bool found = 文件变化管理::LookUpEntry(path, size, written, isDirectory);
        if (path == when_ && change_) std::exchange(change_, nullptr)();
        return found;
    }

  private:
    std::u16string when_;
    std::function<void()> change_;
};

// A folder and a file swapped while the folder holding one of them was being refreshed after a
// rename: its records were checked before the swap and its listing came after, which made
// records of both entries at their new places before the swap was applied. The swap must not
// then give each name a second record.
TEST_F(ChangeManagerTest, ASwapAfterAListingThatSawItHoldsEachNameOnce) {
    fs::create_directories(root_ + "/b/d/inner");
    Write("b/d/inner/x", 2);
    Write("a/sub/t", 3);
    BuildTableOfTree();
    const std::string d = root_ + "/b/d", t = root_ + "/c/sub/t";
    ChangingManager manager(Utf8ToUtf16(t), [&] {
        ASSERT_EQ(renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, t.c_str(), RENAME_EXCHANGE), 0);
    });
    manager.Index().初始化(FileTable);
    fs::rename(root_ + "/a", root_ + "/c");
    manager.ApplyChange(kWatchRenamed, true, P("a"), P("c"));
    manager.ApplyChange(kWatchExchanged, true, P("b/d"), P("c/sub/t"));
    ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
    ExpectIndexMatchesTable(manager.Index());
    ExpectChildrenMatchTable(manager);
}

// Changes that do not fit the records, as a watcher gives them when it named an entry by a place
// it had left: each one's folder is compared with the disk once the queue is empty, so that what
// the misnamed changes left behind (a stale name, an entry never added) is set right.
TEST_F(ChangeManagerTest, ChangesThatDoNotFitTheRecordsHaveTheirFoldersComparedWithTheDisk) {
    for (const char* folder : {"p1", "p2", "p3", "p4"}) {
        fs::create_directories(root_ + "/" + folder + "/sub");
        Write(std::string(folder) + "/one.txt", 1);
    }
    BuildTableOfTree();
    // A rename whose entry had no record at the old place it names: the record it had stays
    // under its old name.
    fs::rename(root_ + "/p1/one.txt", root_ + "/p1/two.txt");
    // A change of a file on the disk that has no record (its addition was never heard of).
    Write("p2/sub/new.txt", 2);
    // An entry on the disk in a folder the index lacks.
    fs::create_directories(root_ + "/p3/sub/x");
    Write("p3/sub/x/f", 3);
    ASSERT_EQ(manager_.Start({Utf8ToUtf16(root_)}, false), 1);
    manager_.QueueEvent(kWatchRenamed, 0, P("p1/sub/one.txt"), P("p1/two.txt"));
    manager_.QueueEvent(kWatchModified, 0, P("p2/sub/new.txt"), u"");
    manager_.QueueEvent(kWatchAdded, 0, P("p3/sub/x/f"), u"");
    // A misfit in a folder that an earlier comparison left unconfirmed (it changed while it was
    // read) and that a later change moves before the comparison runs: it is compared where it
    // is then.
    {
        TableWriteHold hold(FileTable.Lock());
        MarkFolderUnconfirmed(FileTable.Table(), IdOf("p4/sub"));
    }
    fs::rename(root_ + "/p4", root_ + "/q4");
    manager_.QueueEvent(kWatchRenamed, 0, P("p4/sub/gone"), P("p4/sub/gone too"));
    manager_.QueueEvent(kWatchRenamed, 1, P("p4"), P("q4"));
    ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager_.WaitUntilDrained(200); }));
    manager_.Stop();
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, ModificationsAndRenamesRewriteTheRecordInPlace) {
    const int32_t one = IdOf("a/one.txt");
    Write("a/one.txt", 10);
    Apply(kWatchModified, false, "a/one.txt");
    Apply(kWatchModified, false, "a/one.txt");
    ListDirty = 0;
    fs::rename(root_ + "/a/one.txt", root_ + "/a/two.txt");
    Apply(kWatchRenamed, false, "a/one.txt", "a/two.txt");
    EXPECT_EQ(IdOf("a/two.txt"), one);
    // Its rows in the list show the new name once the window refreshes them.
    EXPECT_EQ(ListDirty.exchange(0), 1);
    // A move into another folder takes the new folder as parent.
    fs::rename(root_ + "/a/two.txt", root_ + "/b/two.txt");
    Apply(kWatchRenamed, false, "a/two.txt", "b/two.txt");
    EXPECT_EQ(IdOf("b/two.txt"), one);
    // The kind a new name tells sets the starting priority again (a text file ranks above an
    // unlisted kind, a program above both); what opening it added stays.
    const auto priority = [&] {
        TableReadHold hold(FileTable.Lock());
        return FileTable.Table().GetInt32(one, FileFieldIndex.优先级);
    };
    const int32_t text = priority();
    for (const auto& [from, to] : {std::pair{"b/two.txt", "b/two.c"}, {"b/two.c", "a/two.exe"},
                                   {"a/two.exe", "b/two.txt"}}) {
        fs::rename(root_ + "/" + from, root_ + "/" + to);
        Apply(kWatchRenamed, false, from, to);
        ExpectMatchesDisk();
    }
    EXPECT_EQ(priority(), text);
    BoostRecordPriority(one);
    fs::rename(root_ + "/b/two.txt", root_ + "/b/two.exe");
    Apply(kWatchRenamed, false, "b/two.txt", "b/two.exe");
    EXPECT_EQ(priority(), ComputeRecordPriority(P("b/two.exe"), u"two.exe", false) + 5);
    fs::rename(root_ + "/b/two.exe", root_ + "/b/two.txt");
    Apply(kWatchRenamed, false, "b/two.exe", "b/two.txt");
    EXPECT_EQ(priority(), text + 5);
    {
        // The boost is the one difference from a fresh build.
        TableWriteHold hold(FileTable.Lock());
        const int16_t unboosted = static_cast<int16_t>(text);
        FileTable.Table().SetValue(one, FileFieldIndex.优先级, &unboosted, sizeof unboosted);
    }
    // A rename whose new half never came, and a new half alone, change nothing.
    Apply(kWatchRenamed, false, "b/two.txt", "");
    Apply(kWatchRenamedNew, false, "b/two.txt");
    ExpectMatchesDisk();
    // Renames of entries that had no record rewrite no row: the list is left alone (a busy
    // disk renames temporary files all the time). One whose new name exists gets its record.
    ListDirty = 0;
    Apply(kWatchRenamed, false, "b/gone.tmp", "b/gone2.tmp");
    Write("b/late.txt", 1);
    Apply(kWatchRenamed, false, "b/late.tmp", "b/late.txt");
    EXPECT_NE(IdOf("b/late.txt"), -1);
    EXPECT_EQ(ListDirty.load(), 0);
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, EntriesThatMovedOnBeforeTheirChangesAppliedAreFollowed) {
    // x was created and renamed twice, d was created with a file and renamed, and b/k was
    // renamed away and then deleted, all before any of it was applied.
    Write("x", 1);
    fs::rename(root_ + "/x", root_ + "/y");
    fs::rename(root_ + "/y", root_ + "/z");
    fs::create_directory(root_ + "/d");
    Write("d/f", 3);
    fs::rename(root_ + "/d", root_ + "/e");
    Write("b/k", 1);
    Apply(kWatchAdded, false, "b/k");
    fs::rename(root_ + "/b/k", root_ + "/b/k2");
    fs::remove(root_ + "/b/k2");
    Apply(kWatchAdded, false, "x");
    Apply(kWatchRenamed, false, "x", "y");
    Apply(kWatchRenamed, false, "y", "z");
    Apply(kWatchAdded, true, "d");
    Apply(kWatchAdded, false, "d/f");
    Apply(kWatchRenamed, true, "d", "e");
    Apply(kWatchRenamed, false, "b/k", "b/k2");
    Apply(kWatchRemoved, false, "b/k2");
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, AMoveIntoAFolderListedFirstIsNotIndexedTwice) {
    // b/new is created and a/sub moved into it; the listing of the new folder already saw sub
    // and its file, and is applied before the move's own rename pair. Likewise for a file.
    fs::create_directory(root_ + "/b/new");
    fs::rename(root_ + "/a/sub", root_ + "/b/new/sub");
    fs::rename(root_ + "/a/one.txt", root_ + "/b/new/one.txt");
    Apply(kWatchAdded, true, "b/new");
    Apply(kWatchAdded, true, "b/new/sub");
    Apply(kWatchAdded, false, "b/new/sub/deep.txt");
    Apply(kWatchAdded, false, "b/new/one.txt");
    Apply(kWatchRenamed, true, "a/sub", "b/new/sub");
    Apply(kWatchRenamed, false, "a/one.txt", "b/new/one.txt");
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, NamesThatAreNotUtf8AreFollowedByteForByte) {
    const auto path = [&](const std::string& rel) { return Utf8ToUtf16Lossless(root_ + "/" + rel); };
    Write("b/x\xff", 1);
    Write("b/x\xfe", 2);
    fs::create_directory(root_ + "/b/d\x80");
    Write("b/d\x80/in", 3);
    manager_.ApplyChange(kWatchAdded, false, path("b/x\xff"), u"");
    manager_.ApplyChange(kWatchAdded, false, path("b/x\xfe"), u"");
    manager_.ApplyChange(kWatchAdded, true, path("b/d\x80"), u"");
    manager_.ApplyChange(kWatchAdded, false, path("b/d\x80/in"), u"");
    fs::rename(root_ + "/b/x\xff", root_ + "/b/d\x80/y\xc3");
    manager_.ApplyChange(kWatchRenamed, false, path("b/x\xff"), path("b/d\x80/y\xc3"));
    fs::remove(root_ + "/b/x\xfe");
    manager_.ApplyChange(kWatchRemoved, false, path("b/x\xfe"), u"");
    ExpectMatchesDisk();
}

TEST_F(ChangeManagerTest, AFolderRemovalGoesThroughItsOwnSubtreeOnly) {
    for (int i = 0; i < 2000; ++i)
        Write("b/f" + std::to_string(i), 1);
    BuildTableOfTree();
    文件变化管理 manager;
    manager.Index().初始化(FileTable);
    uint64_t before = 0;
    {
        TableReadHold hold(FileTable.Lock());
        before = manager.Children().Visited();
    }
    fs::remove_all(root_ + "/a");
    manager.ApplyChange(kWatchRemoved, true, P("a"), u"");
    // a held one.txt, sub and sub/deep.txt: those three are all the removal went through.
    EXPECT_EQ(manager.Children().Visited() - before, 3u);
    ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
    ExpectIndexMatchesTable(manager.Index());
    ExpectChildrenMatchTable(manager);
}

TEST_F(ChangeManagerTest, FolderRenamesCarryTheirContents) {
    // Changes made inside the folder before it moved, whose events come after its rename is on
    // disk: they find nothing under the old path, and the rename must make up for them.
    Write("a/late.txt", 2);
    Write("a/sub/deep.txt", 40);
    fs::remove(root_ + "/a/one.txt");
    fs::rename(root_ + "/a", root_ + "/b/c");
    Apply(kWatchAdded, false, "a/late.txt");
    Apply(kWatchModified, false, "a/sub/deep.txt");
    Apply(kWatchRemoved, false, "a/one.txt");
    Apply(kWatchRenamed, true, "a", "b/c");
    ExpectMatchesDisk();
    // The path masks below follow the new path.
    TableReadHold hold(FileTable.Lock());
    const int32_t deep = 查询路径ID(manager_.Index(), P("b/c/sub/"), u"deep.txt", 0);
    ASSERT_NE(deep, -1);
    EXPECT_EQ(FileTable.Table().GetInt32(deep, FileFieldIndex.路径特征),
              ComputeLetterMask(P("b/c/sub/deep.txt")));
}

// Renames a folder on disk just before the manager looks it up, standing for a rename that
// happens while the records below a moved folder are checked one by one.
class RenamingManager final : public 文件变化管理 {
  public:
    RenamingManager(std::u16string when, std::string from, std::string to)
        : when_(std::move(when)), from_(std::move(from)), to_(std::move(to)) {}
    bool LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                     bool* isDirectory) override {
        if (path == when_) std::filesystem::rename(from_, to_);
        return 文件变化管理::LookUpEntry(path, size, written, isDirectory);
    }

  private:
    std::u16string when_;
    std::string from_, to_;
};

TEST_F(ChangeManagerTest, AFolderGoneDuringARefreshTakesItsContentsAlong) {
    // P, then P/F, then P/F/c get falling ids, so c is checked before F.
    ReuseFreedIdsHighestFirst(100);
    RenamingManager manager(P("b/Q/F"), root_ + "/b/Q/F", root_ + "/b/Q/H");
    manager.Index().初始化(FileTable);
    const auto apply = [&](int32_t action, bool isDirectory, const std::string& rel,
                           const std::string& newRel = "") {
        manager.ApplyChange(action, isDirectory, P(rel), newRel.empty() ? u"" : P(newRel));
    };
    fs::create_directories(root_ + "/b/P/F");
    Write("b/P/F/c", 1);
    apply(kWatchAdded, true, "b/P");
    apply(kWatchAdded, true, "b/P/F");
    apply(kWatchAdded, false, "b/P/F/c");
    ASSERT_GT(IdOf("b/P/F", manager), IdOf("b/P/F/c", manager));
    // P moves; while its records are checked, F is renamed after c was found in it.
    fs::rename(root_ + "/b/P", root_ + "/b/Q");
    apply(kWatchRenamed, true, "b/P", "b/Q");
    ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
    ExpectIndexMatchesTable(manager.Index());
}

// Changes the system dropped: the root is compared with the disk, and the user told once.
TEST_F(ChangeManagerTest, ARescanAfterLostChangesBringsTheRootInLineWithTheDisk) {
    MessageBoxRecorder boxes;
    fs::create_directories(root_ + "/n/m");
    Write("n/m/x", 1);
    Write("a/sub/deep.txt", 40);                // modified
    fs::remove_all(root_ + "/b");               // a folder gone
    fs::remove(root_ + "/a/one.txt");           // a file replaced by a folder
    fs::create_directory(root_ + "/a/one.txt");
    Write("a/one.txt/y", 2);
    for (int i = 0; i < 2; ++i)
        manager_.ApplyChange(kWatchRescan, true, Utf8ToUtf16(root_), u"");
    ExpectMatchesDisk();
    EXPECT_EQ(boxes.Count(), 1u);
    std::lock_guard lock(SortOrderLock);
    EXPECT_EQ(std::count(SortOrderIds.begin(), SortOrderIds.end(), IdOf("n/m/x")), 1);
}

TEST_F(ChangeManagerTest, RemovalsRespectTheFolderFlag) {
    const int32_t a = IdOf("a");
    const int32_t deep = IdOf("a/sub/deep.txt");
    {
        std::lock_guard lock(VisibleResultIdsLock);
        VisibleResultIds = {deep, a};
    }
    // A file removal or modification that names a folder leaves the folder alone.
    Apply(kWatchRemoved, false, "a");
    Apply(kWatchModified, false, "a");
    EXPECT_EQ(IdOf("a"), a);
    EXPECT_EQ(GetRecordType(a), kFolderType);

    fs::remove_all(root_ + "/a");
    Apply(kWatchRemoved, true, "a");
    ExpectMatchesDisk();
    {
        std::lock_guard lock(SortOrderLock);
        EXPECT_EQ(std::count(SortOrderIds.begin(), SortOrderIds.end(), deep), 0);
        EXPECT_EQ(std::count(SortOrderIds.begin(), SortOrderIds.end(), a), 0);
    }
    std::lock_guard lock(VisibleResultIdsLock);
    EXPECT_TRUE(VisibleResultIds.empty());
}

// The empty box's list borrows the order's ids: a record added meanwhile stays unlisted until the
// next search, and a removed one leaves the list once, as they would with a copy.
TEST_F(ChangeManagerTest, AListBorrowingTheOrderFollowsItsChangesOnce) {
    std::vector<int32_t> before;
    {
        std::lock_guard lock(SortOrderLock);
        IdList list = LendSortOrder();
        std::lock_guard shown(VisibleResultIdsLock);
        VisibleResultIds = std::move(list);
        before.assign(VisibleResultIds.begin(), VisibleResultIds.end());
    }
    const std::vector<int32_t> gone = {IdOf("a"), IdOf("a/one.txt"), IdOf("a/sub"),
                                       IdOf("a/sub/deep.txt"), IdOf("b")};
    Write("new.txt", 5);
    Apply(kWatchAdded, false, "new.txt");
    ListDirty.store(0);
    fs::remove_all(root_ + "/a");
    fs::remove_all(root_ + "/b");
    Apply(kWatchRemoved, true, "a");
    Apply(kWatchRemoved, true, "b");
    ExpectMatchesDisk();
    EXPECT_EQ(ListDirty.load(), 1);
    std::vector<int32_t> expected;
    for (const int32_t id : before) {
        if (std::find(gone.begin(), gone.end(), id) == gone.end()) expected.push_back(id);
    }
    {
        std::lock_guard lock(SortOrderLock);
        EXPECT_EQ(std::count(SortOrderIds.begin(), SortOrderIds.end(), IdOf("new.txt")), 1);
        std::lock_guard shown(VisibleResultIdsLock);
        EXPECT_TRUE(VisibleResultIds.Borrows());
        EXPECT_EQ(VisibleResultIds, expected);
    }
    // The added record goes from the order; the list never showed it.
    ListDirty.store(0);
    fs::remove(root_ + "/new.txt");
    Apply(kWatchRemoved, false, "new.txt");
    ExpectListsHoldLiveRecords();
    EXPECT_EQ(ListDirty.load(), 0);
    std::lock_guard shown(VisibleResultIdsLock);
    EXPECT_EQ(VisibleResultIds, expected);
}

// Throws while applying one path, to stand for any fault inside a handler.
class FaultyManager final : public 文件变化管理 {
  public:
    using 文件变化管理::文件变化管理;
    void ApplyChange(int32_t action, bool isDirectory, const std::u16string& path,
                     const std::u16string& newPath) override {
        if (GetFileNamePart(path) == u"bad") throw std::runtime_error("fault");
        文件变化管理::ApplyChange(action, isDirectory, path, newPath);
    }
};

TEST_F(ChangeManagerTest, AFaultIsReportedOnceAndLaterChangesStillApply) {
    MessageBoxRecorder boxes;
    FaultyManager manager([](const std::vector<std::string>&) { return nullptr; });
    manager.Start({});  // thread runs; no watcher
    Write("x.txt", 1);
    manager.QueueEvent(kWatchAdded, 0, P("bad"), u"");
    manager.QueueEvent(kWatchAdded, 0, P("bad"), u"");
    manager.QueueEvent(kWatchAdded, 0, P("x.txt"), u"");
    ASSERT_TRUE(manager.WaitUntilDrained(20000));
    manager.Stop();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, u"发生崩溃");
    TableReadHold hold(FileTable.Lock());
    EXPECT_NE(查询路径ID(manager.Index(), Utf8ToUtf16(root_ + "/"), u"x.txt", 0), -1);
}

// A storm in one folder (a folder inside renamed back and forth, files moved out of it) queues
// no more than a bounded number of its changes: past that the folder is compared with the disk
// once, and the table ends as a fresh build.
TEST_F(ChangeManagerTest, ChangesPilingUpInOneFolderCollapseIntoOneComparison) {
    MessageBoxRecorder boxes;
    fs::create_directories(root_ + "/b/F");
    for (int i = 0; i < 100; ++i)
        Write("b/F/c" + std::to_string(i), 1);
    manager_.QueueEvent(kWatchRenamed, 1, u"", P("b/F"));
    for (int i = 0; i < 5000; ++i) {
        const bool there = i % 2 == 0;
        manager_.QueueEvent(kWatchRenamed, 1, P(there ? "b/F" : "b/G"), P(there ? "b/G" : "b/F"));
    }
    // Moved into the folder and on: applied after the folder's comparison, the move in would
    // leave the entry where it no longer is. The move on is dropped, but it names another
    // folder, which is compared as well.
    fs::rename(root_ + "/a/one.txt", root_ + "/b/x");
    manager_.QueueEvent(kWatchRenamed, 0, P("a/one.txt"), P("b/x"));
    fs::rename(root_ + "/b/x", root_ + "/a/y");
    manager_.QueueEvent(kWatchRenamed, 0, P("b/x"), P("a/y"));
    fs::rename(root_ + "/b/F/c7", root_ + "/a/c7");
    manager_.QueueEvent(kWatchRenamed, 0, P("b/F/c7"), P("a/c7"));
    Write("a/sub/late", 2);  // below a folder that is compared: dropped
    manager_.QueueEvent(kWatchAdded, 0, P("a/sub/late"), u"");
    Write("late", 2);  // in a folder of its own
    manager_.QueueEvent(kWatchAdded, 0, P("late"), u"");

    std::vector<std::tuple<int32_t, std::string, std::string, bool>> queued;
    const auto take = [&] {
        queued.clear();
        for (KeyValueList item; manager_.Queue().Pop(item);) {
            queued.emplace_back(item.GetInt(0), Utf16ToUtf8(item.GetText(2)),
                                Utf16ToUtf8(item.GetText(3)), item.GetInt(1) != 0);
        }
    };
    take();
    EXPECT_LE(queued.size(), 2 * static_cast<size_t>(文件变化管理::kFolderQueueLimit) + 8);
    const auto count = [&](int32_t action, const std::string& path) {
        return std::count_if(queued.begin(), queued.end(),
                             [&](const auto& q) { return std::get<0>(q) == action && std::get<1>(q) == path; });
    };
    EXPECT_EQ(count(kWatchRelist, root_ + "/b/"), 1);
    EXPECT_EQ(count(kWatchRelist, root_ + "/a/"), 1);
    EXPECT_EQ(count(kWatchAdded, root_ + "/a/sub/late"), 0);

    // The changes queued, applied in order: a fresh build's table.
    const auto apply = [&] {
        for (const auto& [action, path, newPath, isDirectory] : queued)
            manager_.ApplyChange(action, isDirectory, Utf8ToUtf16(path), Utf8ToUtf16(newPath));
    };
    apply();
    ExpectMatchesDisk();

    // Entries made in the root itself: the root is compared.
    for (int i = 0; i < 300; ++i) {
        Write("r" + std::to_string(i), 1);
        manager_.QueueEvent(kWatchAdded, 0, P("r" + std::to_string(i)), u"");
    }
    take();
    EXPECT_EQ(count(kWatchRelist, root_ + "/"), 1);
    apply();
    ExpectMatchesDisk();
}

// A folder whose changes collapsed into a comparison, then removed or renamed away before the
// comparison is taken: the comparison is applied before the folder leaves its path, so the changes
// of what comes to that path afterwards (a folder made there, what it holds) are applied after it.
TEST_F(ChangeManagerTest, AFolderThatLeavesItsPathTakesItsWaitingComparisonAlong) {
    MessageBoxRecorder boxes;
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "renamed away");
        std::error_code ec;
        for (const char* folder : {"w", "v"})
            fs::remove_all(root_ + "/" + folder, ec);
        fs::create_directories(root_ + "/w/inner");
        fs::create_directories(root_ + "/v");
        Write("w/old", 1);
        Write("w/inner/x", 1);
        BuildTableOfTree();
        文件变化管理 manager;  // the thread is not started: the test takes the queue's items
        manager.Index().初始化(FileTable);
        for (int i = 0; i <= 文件变化管理::kFolderQueueLimit; ++i)
            manager.QueueEvent(kWatchModified, 0, P("w/old"), u"");
        if (removed) {
            fs::remove_all(root_ + "/w");
            manager.QueueEvent(kWatchRemoved, 1, P("w"), u"");
        } else {
            fs::rename(root_ + "/w", root_ + "/v/w");
            manager.QueueEvent(kWatchRenamed, 1, P("w"), P("v/w"));
        }
        fs::create_directory(root_ + "/w");
        manager.QueueEvent(kWatchAdded, 1, P("w"), u"");
        fs::create_directories(root_ + "/w/deeper");
        Write("w/new", 2);
        Write("w/deeper/t", 3);
        for (const char* rel : {"w/new", "w/deeper", "w/deeper/t"})
            manager.QueueEvent(kWatchAdded, std::string(rel) == "w/deeper", P(rel), u"");
        for (KeyValueList item; manager.Queue().Pop(item);)
            manager.ApplyChange(item.GetInt(0), item.GetInt(1) != 0, item.GetText(2),
                                 item.GetText(3));
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        ExpectIndexMatchesTable(manager.Index());
        ExpectChildrenMatchTable(manager);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// The kernel's queue may overflow again and again under a storm, asking each time for the root
// to be compared with the disk: one comparison waiting in the queue covers what comes after it.
TEST_F(ChangeManagerTest, ARootWaitingForItsComparisonTakesNoMoreChanges) {
    MessageBoxRecorder boxes;
    Write("b/early", 1);
    manager_.QueueEvent(kWatchAdded, 0, P("b/early"), u"");
    for (int i = 0; i < 100; ++i) {
        manager_.QueueEvent(kWatchRescan, 1, Utf8ToUtf16(root_), u"");
        Write("b/n" + std::to_string(i), 1);
        manager_.QueueEvent(kWatchAdded, 0, P("b/n" + std::to_string(i)), u"");
    }
    std::vector<int32_t> actions;
    for (KeyValueList item; manager_.Queue().Pop(item);)
        actions.push_back(item.GetInt(0));
    EXPECT_EQ(actions, (std::vector<int32_t>{kWatchAdded, kWatchRescan}));
    manager_.ApplyChange(kWatchAdded, false, P("b/early"), u"");
    manager_.ApplyChange(kWatchRescan, true, Utf8ToUtf16(root_), u"");
    ExpectMatchesDisk();
}

// A manager whose lookup of one path waits there until the manager is asked to stop: the change
// being applied is cut short.
class CutShortManager final : public 文件变化管理 {
  public:
    explicit CutShortManager(std::u16string at) : at_(std::move(at)) {}
    bool LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                     bool* isDirectory) override {
        if (path == at_) {
            reached_.set_value();
            testing::WaitWhileWorking([this] { return StopRequested(); });
        }
        return 文件变化管理::LookUpEntry(path, size, written, isDirectory);
    }
    std::future<void> Reached() { return reached_.get_future(); }

  private:
    std::u16string at_;
    std::promise<void> reached_;
};

// The program ends while a folder's contents are being added: the table saved then lacks some
// of them, yet must not pass for up to date there. The next comparison with the disk (as the
// next start makes it) lists that folder again and brings the table in line.
TEST_F(ChangeManagerTest, AnExitBeforeChangesAreAppliedLeavesTheirFoldersToBeListedAgain) {
    MessageBoxRecorder boxes;
    fs::create_directories(root_ + "/b/F");
    for (int i = 0; i < 10; ++i)
        Write("b/F/c" + std::to_string(i), 1);
    Write("a/sub/more", 1);
    CutShortManager manager(P("b/F/c5"));
    std::future<void> reached = manager.Reached();
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}, false), 1);
    manager.QueueEvent(kWatchRenamed, 1, u"", P("b/F"));  // a folder that came in, full
    manager.QueueEvent(kWatchAdded, 0, P("a/sub/more"), u"");
    ASSERT_EQ(reached.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    manager.Stop();

    manager_.Index().初始化(FileTable);
    CatchUpHooks hooks;
    hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
        manager_.ApplyChange(action, isDirectory, path, u"");
    };
    ASSERT_TRUE(CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks).finished);
    ExpectMatchesDisk();
}

class ChangeManagerLiveTest : public ChangeManagerTest,
                              public ::testing::WithParamInterface<const char*> {};

// Ten thousand changes of every kind through each real backend, then the table must equal a
// fresh build of the tree.
TEST_P(ChangeManagerLiveTest, FollowsTenThousandChangesLikeAFreshBuild) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);

    std::mt19937 random(7);
    std::vector<std::string> folders{"a", "a/sub", "b"};
    std::vector<std::string> files{"a/one.txt", "a/sub/deep.txt"};
    int changes = 0;
    const auto pick = [&](std::vector<std::string>& v) -> std::string& {
        return v[random() % v.size()];
    };
    for (int i = 0; i < 40; ++i, ++changes) {
        folders.push_back(pick(folders) + "/f" + std::to_string(i));
        fs::create_directory(root_ + "/" + folders.back());
    }
    while (changes < 10000) {
        const int kind = static_cast<int>(random() % 10);
        ++changes;
        if (kind < 4 || files.size() < 50) {  // create
            files.push_back(pick(folders) + "/n" + std::to_string(changes) + ".dat");
            Write(files.back(), random() % 100);
        } else if (kind < 6) {  // modify
            Write(pick(files), random() % 1000);
        } else if (kind < 7) {  // rename in place
            std::string& f = pick(files);
            const std::string to = f + "r";
            fs::rename(root_ + "/" + f, root_ + "/" + to);
            f = to;
        } else if (kind < 9) {  // move to another folder
            std::string& f = pick(files);
            const std::string to = pick(folders) + "/m" + std::to_string(changes);
            fs::rename(root_ + "/" + f, root_ + "/" + to);
            f = to;
        } else {  // delete
            const size_t at = random() % files.size();
            fs::remove(root_ + "/" + files[at]);
            files.erase(files.begin() + static_cast<long>(at));
        }
    }
    // A whole subtree moved, and one removed.
    fs::create_directories(root_ + "/b/moved");
    fs::rename(root_ + "/a/sub", root_ + "/b/moved/sub");
    fs::remove_all(root_ + "/a");

    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 0u);
}

// What the program itself moves into the trash, and the trash folders it makes, are on the disk
// like anything else: the index follows them as a fresh build would list them.
TEST_P(ChangeManagerLiveTest, WhatGoesIntoTheTrashIsIndexedLikeAFreshBuild) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    SavedEnvironment saved{"XDG_DATA_HOME"};
    setenv("XDG_DATA_HOME", (root_ + "/b/share").c_str(), 1);
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    // The first deletion makes the trash with its files/ and info/ folders.
    ASSERT_TRUE(MoveIntoTrash(root_ + "/a/one.txt"));
    ASSERT_TRUE(MoveIntoTrash(root_ + "/a/sub"));
    fs::create_directories(root_ + "/c/d");
    Write("c/d/e", 3);
    ASSERT_TRUE(MoveIntoTrash(root_ + "/c"));
    // Moved there by hand, and back out.
    Write("b/later", 4);
    fs::rename(root_ + "/b/later", root_ + "/b/share/Trash/files/later");
    fs::rename(root_ + "/b/share/Trash/files/sub", root_ + "/a/restored");
    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_NE(IdOf("b/share/Trash/files/one.txt", manager), -1);
    EXPECT_NE(IdOf("b/share/Trash/files/c/d/e", manager), -1);
    EXPECT_NE(IdOf("a/restored/deep.txt", manager), -1);
}

// What differs between the table and a fresh build, as text ("" when they agree): for checks run
// in another process, whose failures the test sees only through what it returns.
std::string SnapshotDifference(const Snapshot& table, const Snapshot& disk) {
    std::ostringstream out;
    int shown = 0;
    for (const auto& [path, e] : disk) {
        const auto it = table.find(path);
        if (it != table.end() && it->second == e) continue;
        if (++shown <= 20) {
            out << (it == table.end() ? "missing " : "differs ") << path;
            if (it != table.end()) out << " table " << it->second << ", disk " << e;
            out << "\n";
        }
    }
    for (const auto& [path, e] : table) {
        if (!disk.count(path) && ++shown <= 20) out << "ghost " << path << " " << e << "\n";
    }
    if (shown > 20) out << shown << " differences in all\n";
    return out.str();
}

// A folder that a new tree's walk could not read in full keeps the mark a build gives it. One it
// could not read only because it changed while the walk ran (here: became readable, as when an
// entry went between the listing and its lookup) is read again once the queue is empty, and ends
// as a build records it; one this user still may not list stays marked.
TEST_F(ChangeManagerTest, FoldersANewTreesWalkCouldNotReadAreReadAgainOnceTheyMayBe) {
    struct Case {
        const char* tree;  // holds x, which the walk may not list
        bool readable;     // x may be listed by the time the walk is over
    };
    const Case cases[] = {{"t", true}, {"u", false}};
    if (geteuid() == 0) {
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        // The table as this user builds it, before the trees came.
        BuildTableOfTree();
        for (const Case& c : cases) {
            fs::create_directories(root_ + "/" + c.tree + "/x/inner");
            Write(std::string(c.tree) + "/x/y.txt", 1);
            fs::permissions(root_ + "/" + c.tree + "/x", fs::perms::none);
        }
        // Their folder's time is looked up once the walk is over.
        ChangingManager manager(Utf8ToUtf16(root_), [&] {
            for (const Case& c : cases) {
                if (c.readable) fs::permissions(root_ + "/" + c.tree + "/x", fs::perms::owner_all);
            }
        });
        if (manager.Start({Utf8ToUtf16(root_)}, false) != 1) return "the manager did not start";
        for (const Case& c : cases)
            manager.QueueEvent(kWatchAddedTree, 1, P(c.tree), u"");
        if (!testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }))
            return "the changes were never applied";
        manager.Stop();
        std::string difference = SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
        if (boxes.Count() != 0) difference += "message boxes: " + std::to_string(boxes.Count());
        for (const Case& c : cases)
            fs::permissions(root_ + "/" + c.tree + "/x", fs::perms::owner_all);
        return difference;
    };
    EXPECT_EQ(testing::RunUnprivileged(run), "");
}

// Bursts of changes that catch the backends out: folders made just before an ancestor of theirs
// is renamed (and filled afterwards, a folder moved into them), names that change kind, folders
// removed and made again under one name, moves back and forth. inotify runs as an ordinary user
// would (the tests may run as root), fanotify as root; the table must end as a fresh build.
// Folders the user could not read, at the build or at a catch-up, are read by the first
// comparison with the disk after they became readable (a change of rights leaves their time as
// it was): the next start's catch-up.
TEST_F(ChangeManagerTest, FoldersThatBecomeReadableWhileStoppedAreReadByTheNextCatchUp) {
    fs::create_directories(root_ + "/locked/inner");
    Write("locked/inner/l.txt", 1);
    if (geteuid() == 0) {
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        // The build, as this user.
        fs::permissions(root_ + "/locked", fs::perms::none);
        LoadOrCreateFileTable(u"", 1);
        FileTableRecordSink sink(FileTable);
        BuildInto(sink, root_);
        // While stopped: readable now; and a folder made that cannot be read.
        fs::permissions(root_ + "/locked", fs::perms::owner_all);
        fs::create_directories(root_ + "/later/inner");
        Write("later/inner/m.txt", 1);
        fs::permissions(root_ + "/later", fs::perms::none);
        // A start's catch-up, as the engine makes it.
        const auto start = [&] {
            文件变化管理 manager;
            manager.Index().初始化(FileTable);
            CatchUpHooks hooks;
            hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
                manager.ApplyChange(action, isDirectory, path, u"");
            };
            const CatchUpResult result = CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks);
            TableWriteHold hold(FileTable.Lock());
            MarkFoldersUnconfirmed(FileTable.Table(), result.unreadFolders);
        };
        start();
        fs::permissions(root_ + "/later", fs::perms::owner_all);
        start();
        return SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
    };
    EXPECT_EQ(testing::RunUnprivileged(run), "");
}

TEST_P(ChangeManagerLiveTest, BurstsEndLikeAFreshBuildForTheUserEachBackendServes) {
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(true); !why.empty())
        GTEST_SKIP() << why;
    if (!fanotify && geteuid() == 0) {
        // The tree must be the ordinary user's for the run below.
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
            return CreateFsWatch(fanotify, roots);
        });
        if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";
        std::mt19937 random(23);
        std::error_code ec;
        std::vector<std::string> deep;  // folders made just before an ancestor was renamed
        const auto at = [&](const std::string& rel) { return root_ + "/" + rel; };
        for (int round = 0; round < 400; ++round) {
            const std::string n = std::to_string(round);
            switch (round % 5) {
                case 0: {  // made just before an ancestor was renamed, then filled
                    const std::string top = random() % 2 ? "b/T" + n : "T" + n;
                    fs::create_directories(at(top + "/B/C"), ec);
                    fs::rename(at(top), at(top + "r"), ec);
                    std::ofstream(at(top + "r/B/C/later.txt")) << "x";
                    fs::create_directory(at(top + "r/B/C/D"), ec);
                    fs::create_directories(at("b/M" + n + "/inner"), ec);
                    fs::rename(at("b/M" + n), at(top + "r/B/C/D/moved"), ec);
                    deep.push_back(top + "r/B/C");
                    break;
                }
                case 1: {  // an ancestor that was watched already is renamed
                    fs::create_directories(at("a/P" + n + "/Q/R"), ec);
                    fs::rename(at("a"), at("a-" + n), ec);
                    std::ofstream(at("a-" + n + "/P" + n + "/Q/R/f")) << "x";
                    fs::rename(at("a-" + n), at("a"), ec);
                    deep.push_back("a/P" + n + "/Q/R");
                    break;
                }
                case 2: {  // a name that changes kind, and back
                    std::ofstream(at("b/k" + n)) << "x";
                    fs::remove(at("b/k" + n), ec);
                    fs::create_directory(at("b/k" + n), ec);
                    std::ofstream(at("b/k" + n + "/in")) << "x";
                    if (random() % 2) {
                        fs::remove_all(at("b/k" + n), ec);
                        std::ofstream(at("b/k" + n)) << "xyz";
                    }
                    break;
                }
                case 3: {  // a folder removed and made again under one name
                    fs::create_directories(at("b/same/sub"), ec);
                    std::ofstream(at("b/same/sub/f" + n)) << "x";
                    fs::remove_all(at("b/same"), ec);
                    fs::create_directories(at("b/same/sub" + n), ec);
                    break;
                }
                default:  // files come and go
                    for (int i = 0; i < 20; ++i) {
                        const std::string f = "b/f" + std::to_string(random() % 50);
                        if (random() % 3) {
                            std::ofstream(at(f)) << std::string(random() % 100, 'x');
                        } else {
                            fs::remove(at(f), ec);
                        }
                    }
                    break;
            }
        }
        // Waits while the manager works, however slowly a busy machine lets it: a mark that is
        // never applied once it has stopped working was lost.
        const auto applied = [&](const std::string& mark) {
            Write(mark, 1);
            return testing::WaitWhileWorking([&] {
                if (IdOf(mark, manager) != -1) return true;
                manager.WaitUntilDrained(200);
                return false;
            });
        };
        const std::string lost = " was never applied, and the manager has stopped working";
        // Once all that was read, what happens inside those folders must still be heard of.
        if (!applied("zz-mid")) return "zz-mid" + lost;
        for (size_t i = 0; i < deep.size(); ++i) {
            std::ofstream(at(deep[i] + "/after.txt")) << "x";
            fs::create_directories(at("b/N" + std::to_string(i) + "/inner"), ec);
            fs::rename(at("b/N" + std::to_string(i)), at(deep[i] + "/in" + std::to_string(i)), ec);
        }
        if (!applied("zz-last")) return "zz-last" + lost;
        if (!testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }))
            return "the changes after zz-last were never applied";
        manager.Stop();
        return SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
    };
    EXPECT_EQ(fanotify ? run() : testing::RunUnprivileged(run), "");
}

// The root folder itself moved away while it is watched and a new one made at its path at once
// (as `mv ROOT ROOT_old; mkdir -p ROOT/new/c; touch ROOT/new/c/h ROOT/k` does): the old tree's
// records go, even as it goes on changing where it went, and the new names are found. inotify
// runs as an ordinary user would, fanotify as root; the table must end as a fresh build.
TEST_P(ChangeManagerLiveTest, ARootMovedAwayAndMadeAgainEndsLikeAFreshBuild) {
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(true); !why.empty())
        GTEST_SKIP() << why;
    if (!fanotify && geteuid() == 0) {
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const std::string old = root_ + "-old";
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
            return CreateFsWatch(fanotify, roots);
        });
        if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";
        std::error_code ec;
        fs::rename(root_, old, ec);
        if (ec) return "rename: " + ec.message();
        fs::create_directories(root_ + "/new/c", ec);
        std::ofstream(root_ + "/new/c/h");
        std::ofstream(root_ + "/k");
        std::ofstream(old + "/a/stale") << "x";
        fs::create_directories(old + "/b/later", ec);
        Write("zz-last", 1);
        // The walk of the new root may find every name before the watcher has read their own
        // events, which then come after the queue has drained; a stop leaves the folders of
        // those not applied unconfirmed (kUnconfirmedFolderSize), as it must. So the table is compared while the
        // manager runs, until it has applied all it will hear of (or stops working).
        std::string difference;
        testing::WaitWhileWorking([&] {
            if (manager.WaitUntilDrained(200)) {
                difference = SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
                if (difference.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing queued yet
            return false;
        });
        manager.Stop();
        if (difference.empty()) {
            // After the stop: nothing lost or brought back; a folder may be unconfirmed.
            const Snapshot disk = FreshSnapshot(root_);
            Snapshot table = TableSnapshot();
            for (auto& [path, e] : table) {
                const auto it = disk.find(path);
                if (e.isDirectory && FolderUnconfirmed(e.size, e.time) && it != disk.end()) {
                    e.size = it->second.size;
                    e.time = it->second.time;
                }
            }
            difference = SnapshotDifference(table, disk);
        }
        if (boxes.Count() != 0) difference += "a message box: " + Utf16ToUtf8(boxes.Requests()[0].text);
        return difference;
    };
    const std::string difference = fanotify ? run() : testing::RunUnprivileged(run);
    std::error_code ec;
    fs::remove_all(old, ec);
    EXPECT_EQ(difference, "");
}

// A file system that cannot be mounted here: why (empty when the image is mounted at `at`).
std::string MountImage(const std::string& image, const std::string& at) {
    const std::string command = "mount -o loop '" + image + "' '" + at + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe))
            output += buf;
        if (pclose(pipe) == 0) return "";
    }
    return "cannot mount a loop image here: " + output;
}

// A file system mounted at a folder of a root is a root of its own, as at a start: its names are
// found, made there later too, and what the folder held before is hidden. Unmounted (at once or
// lazily), its records go and the folder is the root's again with what it holds. Mounted there
// again, it is walked again. The table follows a fresh build of the roots there are at each step.
TEST_P(ChangeManagerLiveTest, FileSystemsMountedAndUnmountedAtAFolderOfARootAreFollowed) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    const std::string image = root_ + "-image";
    const std::string source = root_ + "-source";
    const std::string mnt = root_ + "/b/mnt";
    fs::create_directories(source + "/sub");
    std::ofstream(source + "/one.txt") << "1";
    std::ofstream(source + "/sub/two.txt") << "22";
    fs::create_directories(mnt);
    Write("b/mnt/hidden.txt", 5);
    BuildTableOfTree();
    const std::string made = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -d '" + source +
                             "' '" + image + "' >/dev/null 2>&1";
    const bool imageMade = std::system(made.c_str()) == 0;
    struct Cleanup {
        std::string mnt, image, source;
        ~Cleanup() {
            umount2(mnt.c_str(), MNT_DETACH);
            std::error_code ec;
            fs::remove(image, ec);
            fs::remove_all(source, ec);
        }
    } cleanup{mnt, image, source};
    if (!imageMade) GTEST_SKIP() << "cannot make an ext4 image here (truncate, mkfs.ext4 -d)";

    // The index roots as a start lists them: the root, and the image while it is mounted.
    const auto listRoots = [&] {
        std::vector<std::u16string> roots{Utf8ToUtf16(root_)};
        for (const MountInfo& m : ParseMountInfo(ReadMountTable())) {
            if (m.mountPoint == mnt) roots.push_back(Utf8ToUtf16(mnt));
        }
        return roots;
    };
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    manager.Watcher().FollowMounts(listRoots);
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    const auto settle = [&](const std::string& rel, bool found) {
        return Settles(manager, rel, found);
    };
    // Nothing of the watch stays open on the mounted file system between its batches of changes,
    // so a plain unmount goes through for either backend (at once, or after the batch at hand).
    const auto unmount = [&](bool lazy) {
        int result = -1;
        testing::WaitWhileWorking([&] {
            result = umount2(mnt.c_str(), lazy ? MNT_DETACH : 0);
            if (result == 0 || errno != EBUSY) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        });
        return result == 0;
    };
    for (const bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "unmounted lazily" : "unmounted");
        const std::string why = MountImage(image, mnt);
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(settle("b/mnt/sub/two.txt", true)) << "the mounted file system was not walked";
        // A name of this round: the image keeps the last round's, found before its new write.
        const std::string later = std::string("b/mnt/later") + (lazy ? "1" : "0") + ".txt";
        Write(later, 3);
        ASSERT_TRUE(settle(later, true)) << "the mounted file system is not watched";
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot({root_, mnt}));
        ASSERT_TRUE(unmount(lazy)) << std::strerror(errno);
        ASSERT_TRUE(settle("b/mnt/hidden.txt", true)) << "the folder's own contents came not back";
        ASSERT_TRUE(settle(later, false)) << "the unmounted records stayed";
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
    }
    // Another file system put in the place of the first at once: the kernel may give its mount
    // the same id and its image the same loop device as the one before, so that only the file
    // system itself tells them apart when the watch looks after both.
    const std::string other = root_ + "-other";
    const std::string otherSource = root_ + "-other-source";
    fs::create_directories(otherSource);
    std::ofstream(otherSource + "/other.txt") << "3";
    const std::string madeOther = "truncate -s 16M '" + other + "' && mkfs.ext4 -q -F -d '" +
                                  otherSource + "' '" + other + "' >/dev/null 2>&1";
    struct OtherCleanup {
        std::string image, source;
        ~OtherCleanup() {
            std::error_code ec;
            fs::remove(image, ec);
            fs::remove_all(source, ec);
        }
    } otherCleanup{other, otherSource};
    ASSERT_EQ(std::system(madeOther.c_str()), 0);
    ASSERT_EQ(MountImage(image, mnt), "");
    ASSERT_TRUE(settle("b/mnt/sub/two.txt", true)) << "the mounted file system was not walked";
    ASSERT_TRUE(unmount(false)) << std::strerror(errno);
    ASSERT_EQ(MountImage(other, mnt), "");
    ASSERT_TRUE(settle("b/mnt/other.txt", true)) << "the file system in its place was not walked";
    ASSERT_TRUE(settle("b/mnt/sub/two.txt", false)) << "the records of the one before stayed";
    ExpectSameSnapshot(TableSnapshot(), FreshSnapshot({root_, mnt}));
    manager.Stop();
    ExpectIndexMatchesTable(manager.Index());
    ExpectChildrenMatchTable(manager);
    ExpectListsHoldLiveRecords();
    EXPECT_EQ(boxes.Count(), 0u);
}

// Times follow the disk while running, folders' as well as files': making, removing or renaming
// an entry gives its folder a new time, and tools set times of their own without writing (touch
// -d, an extraction, a copy that keeps times). Every record then holds the time a fresh build
// reads.
TEST_P(ChangeManagerLiveTest, TimesFollowTheDiskLikeAFreshBuild) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    // The kernel reports the last write set alone as a modification, both times set (touch -d)
    // as a change of attributes.
    const auto setTime = [this](const std::string& rel, time_t seconds, bool alone = true) {
        const struct timespec times[2] = {{alone ? 0 : seconds, alone ? UTIME_OMIT : 0},
                                          {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Folder times a day back, so that every change below gives a folder another time.
    for (const char* folder : {"a", "a/sub", "b"})
        ASSERT_NO_FATAL_FAILURE(setTime(folder, time(nullptr) - 86400));
    BuildTableOfTree();
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    manager.Index().初始化(FileTable);
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    Write("a/made.txt", 1);
    fs::remove(root_ + "/a/one.txt");
    fs::rename(root_ + "/a/sub/deep.txt", root_ + "/b/deep.txt");
    fs::create_directory(root_ + "/c");
    Write("c/extracted.txt", 5);
    // Times set once those changes are in the index: only their own events tell of them.
    ASSERT_NO_FATAL_FAILURE(WaitUntilApplied(manager, "b/applied"));
    ASSERT_NO_FATAL_FAILURE(setTime("c/extracted.txt", 631152000, false));  // set after it
    ASSERT_NO_FATAL_FAILURE(setTime("c", 7258118400));  // made, then set to 2200
    ASSERT_NO_FATAL_FAILURE(setTime("b", 978307200, false));  // touch -d on a folder
    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 0u);
}

// A file system of a kind the index does not take (a tmpfs), mounted over a folder of a root
// that holds entries, hides them: they leave the index while it is mounted (and nothing of the
// tmpfs comes in), and come back when it goes, under each backend. Stacked mounts and one
// inside a hidden folder change nothing more.
TEST_P(ChangeManagerLiveTest, EntriesHiddenByAMountLeaveTheIndexUntilItGoes) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    const std::string cover = root_ + "/b/cover";
    fs::create_directories(cover + "/deep");
    Write("b/cover/hidden.txt", 5);
    Write("b/cover/deep/hidden2.txt", 6);
    BuildTableOfTree();
    struct Cleanup {
        std::string at;
        ~Cleanup() {
            while (umount2(at.c_str(), MNT_DETACH) == 0) {
            }
        }
    } cleanup{cover};
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    manager.Watcher().FollowMounts([&] { return std::vector<std::u16string>{Utf8ToUtf16(root_)}; });
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    const auto settle = [&](const std::string& rel, bool found) {
        return Settles(manager, rel, found);
    };
    // The watch looks at the mount table first when its thread starts: a change applied says
    // that it has.
    Write("b/started.txt", 1);
    ASSERT_TRUE(settle("b/started.txt", true));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "one tmpfs" : "two stacked");
        ASSERT_EQ(mount("tolvane-test", cover.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
        if (round == 1) {
            ASSERT_EQ(mount("tolvane-test", cover.c_str(), "tmpfs", 0, nullptr), 0);
        }
        std::ofstream(cover + "/on-tmpfs.txt") << "t";
        fs::create_directory(cover + "/deep");
        ASSERT_TRUE(settle("b/cover/deep/hidden2.txt", false)) << "the hidden entries stayed";
        // A name of this round: one left by the last is found before its new write is applied.
        const std::string mark = "b/after-mount" + std::to_string(round) + ".txt";
        Write(mark, 1);
        ASSERT_TRUE(settle(mark, true));
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        for (int i = 0; i <= round; ++i)
            ASSERT_EQ(umount2(cover.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        ASSERT_TRUE(settle("b/cover/deep/hidden2.txt", true)) << "the hidden entries came not back";
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
    }
    manager.Stop();
    ExpectIndexMatchesTable(manager.Index());
    ExpectChildrenMatchTable(manager);
    EXPECT_EQ(boxes.Count(), 0u);
}

// Deleting a large tree queues a removal per file; the removals of such a run leave the sort
// order and the result list together, yet never after a change that may take a removed id.
TEST_P(ChangeManagerLiveTest, ARunOfRemovalsLeavesTheListsLikeOneByOne) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directories(root_ + "/many");
    for (int i = 0; i < 12000; ++i)
        Write("many/f" + std::to_string(i), 1);
    BuildTableOfTree();
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    manager.Index().初始化(FileTable);
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    // Removals, new files taking the freed ids between them, then the rest of the tree at once.
    for (int i = 0; i < 9000; ++i) {
        fs::remove(root_ + "/many/f" + std::to_string(i));
        if (i % 1000 == 999) Write("b/new" + std::to_string(i), 2);
    }
    fs::remove_all(root_ + "/many");
    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 0u);
}

// The pattern that left ghosts behind: freed ids are reused highest first, so that the contents
// of a folder added while watching get lower ids than the folder itself; a folder is renamed
// back and forth every few milliseconds while its children move in and out of it and new
// subfolders fill up inside it. Each rename brings the records below the folder in line with
// the disk while the disk keeps changing under the check.
TEST_P(ChangeManagerLiveTest, FollowsAFolderRenamedBackAndForthLikeAFreshBuild) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    ReuseFreedIdsHighestFirst(3000);
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    // Made while watching: the folders get higher ids than what they hold.
    fs::create_directories(root_ + "/b/F/inner");
    for (int i = 0; i < 150; ++i)
        Write("b/F/inner/c" + std::to_string(i), 1);

    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        std::error_code ec;
        while (!stop) {
            fs::rename(root_ + "/b/F", root_ + "/b/G", ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fs::rename(root_ + "/b/G", root_ + "/b/F", ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::mt19937 random(11);
    const std::vector<std::string> outside{"a", "a/sub", "b"};
    // Wherever the folder is at this moment.
    const auto inside = [&](const std::string& rel) {
        return root_ + (fs::exists(root_ + "/b/F") ? "/b/F/" : "/b/G/") + rel;
    };
    std::error_code ec;
    for (int i = 0; i < 1000; ++i) {
        const std::string child = "c" + std::to_string(random() % 150);
        const std::string away = root_ + "/" + outside[random() % outside.size()] + "/" + child;
        switch (random() % 4) {
            case 0:  // out of the folder
                fs::rename(inside(random() % 2 ? child : "inner/" + child), away, ec);
                break;
            case 1:  // back in, or into its subfolder
                fs::rename(away, inside(random() % 2 ? child : "inner/" + child), ec);
                break;
            case 2: {  // a new subfolder filled at once
                const std::string sub = inside("s" + std::to_string(i));
                if (fs::create_directory(sub, ec)) {
                    std::ofstream(sub + "/x") << "x";
                    std::ofstream(sub + "/y") << "y";
                }
                break;
            }
            default:  // files appear and go inside
                if (random() % 2) {
                    std::ofstream(inside("n" + std::to_string(i))) << "n";
                } else {
                    fs::remove(inside("n" + std::to_string(i - 1)), ec);
                }
                break;
        }
    }
    stop = true;
    flipper.join();

    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 0u);
}

// Swaps of two names (renameat2 with RENAME_EXCHANGE, as `mv --exchange` and atomic
// replacements do): both names stay, with what lies below them, and what is made inside them
// afterwards is heard where they are now.
TEST_P(ChangeManagerLiveTest, SwapsKeepBothNamesLikeAFreshBuild) {
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(true); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directories(root_ + "/d1/q1");
    fs::create_directories(root_ + "/d2/q2/r");
    for (const char* f : {"f3", "f4.log", "d1/q1/in1", "d2/q2/r/in2", "b/f5"})
        Write(f, std::strlen(f));
    BuildTableOfTree();
    if (!fanotify && geteuid() == 0) {
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
            return CreateFsWatch(fanotify, roots);
        });
        if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";
        const struct {
            const char* x;
            const char* y;
        } swaps[] = {
            {"d1", "d2"},            // folder with folder
            {"f3", "f4.log"},        // file with file
            {"d1/q2", "b"},          // folders across folders
            {"f3", "d2/q1/in1"},     // files across folders
            {"b/r", "f4.log"},       // a folder with a file
            {"d2", "d2"},            // with itself: nothing changes
        };
        std::string failed;
        int marks = 0;
        for (const auto& swap : swaps) {
            const std::string x = root_ + "/" + swap.x, y = root_ + "/" + swap.y;
            if (renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE) != 0)
                return std::string("renameat2 ") + swap.x + " " + swap.y + ": " + std::strerror(errno);
            // Made inside them afterwards.
            for (const std::string& at : {x, y}) {
                if (fs::is_directory(at)) std::ofstream(at + "/made-after") << "m";
            }
            const std::string mark = "zz-" + std::to_string(++marks);
            Write(mark, 1);
            if (!testing::WaitWhileWorking([&] {
                    if (Holds(mark, manager) && manager.WaitUntilDrained(200)) return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return false;
                }))
                return "the mark after " + std::string(swap.x) + " was never applied";
            const std::string difference = SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
            if (!difference.empty())
                failed += std::string("after ") + swap.x + " <-> " + swap.y + ":\n" + difference;
        }
        manager.Stop();
        return failed;
    };
    EXPECT_EQ(fanotify ? run() : testing::RunUnprivileged(run), "");
}

// The seeds of the random live trial: TOLVANE_LIVE_TRIAL_SEEDS as a list of seeds and ranges
// ("7", "1-300", "3,17,40-45"); one by default, which keeps the suite's run short.
std::vector<uint32_t> LiveTrialSeeds() {
    const char* text = std::getenv("TOLVANE_LIVE_TRIAL_SEEDS");
    if (text == nullptr || *text == '\0') return {1};
    std::vector<uint32_t> seeds;
    std::stringstream parts{std::string(text)};
    for (std::string part; std::getline(parts, part, ',');) {
        const size_t dash = part.find('-');
        const uint32_t first = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
        const uint32_t last =
            dash == std::string::npos ? first : static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
        for (uint32_t s = first; s <= last; ++s)
            seeds.push_back(s);
    }
    return seeds;
}

// A backend whose reader rests a while before each read, as one on a busy machine does: the
// changes made meanwhile wait in the kernel's queue, and folders made or moved in are watched
// only after more has happened in them. When tracing, it prints what each read reported.
class LaggingWatch final : public FsWatchBackend {
  public:
    LaggingWatch(std::unique_ptr<FsWatchBackend> inner, int maxRestMs, uint32_t seed, bool tracing)
        : inner_(std::move(inner)), maxRestMs_(maxRestMs), tracing_(tracing), random_(seed) {}
    bool AddRoot(const std::string& root) override { return inner_->AddRoot(root); }
    void RemoveRoot(size_t root) override { inner_->RemoveRoot(root); }
    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        if (maxRestMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(random_() % (maxRestMs_ + 1)));
        const size_t before = out.size();
        const bool ok = inner_->Wait(timeoutMs, out);
        if (tracing_ && out.size() > before) {
            std::string text = "READ\n";
            for (size_t i = before; i < out.size(); ++i) {
                text += "  CHANGE " + std::to_string(out[i].action) +
                        (out[i].isDirectory ? " dir " : " file ") + out[i].path + "\n";
            }
            std::fputs(text.c_str(), stderr);
        }
        return ok;
    }
    bool TakeLimitNotice() override { return inner_->TakeLimitNotice(); }
    bool TakeUnmountNotice() override { return inner_->TakeUnmountNotice(); }
    std::vector<RootWatchNote> TakeRootNotes() override { return inner_->TakeRootNotes(); }
    const char* Name() const override { return inner_->Name(); }

  private:
    std::unique_ptr<FsWatchBackend> inner_;
    int maxRestMs_;
    bool tracing_;
    std::mt19937 random_;
};

// One random live trial: for each seed a tree of its own is built and watched, then bursts of
// changes drawn from the table below are made; once each burst has been applied, the table must
// equal a fresh build of the tree (paths, kinds, sizes, times, types), while the
// manager runs. inotify runs as an ordinary user would (the tests may run as root), fanotify as
// root. Failing seeds are named so that they can be run again through TOLVANE_LIVE_TRIAL_SEEDS.
// TOLVANE_LIVE_TRIAL_ROOT names another folder for the trees (the mount of another file system,
// one that ignores letter case say), which the ordinary user must be able to write to.
// TOLVANE_LIVE_TRIAL_LAG_MS makes the reader rest up to that long before each read, as on a
// busy machine (the rests drawn from the seed). TOLVANE_LIVE_TRIAL_TRACE prints the changes made
// and what each read of the watch reported.
TEST_P(ChangeManagerLiveTest, RandomBurstsEndLikeAFreshBuild) {
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(true); !why.empty())
        GTEST_SKIP() << why;
    const char* elsewhere = std::getenv("TOLVANE_LIVE_TRIAL_ROOT");
    const std::string base = elsewhere != nullptr && *elsewhere != '\0'
                                 ? fs::canonical(elsewhere).string()
                                 : root_;
    if (!fanotify && geteuid() == 0 && base == root_) {
        ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(root_));
    }
    const std::vector<uint32_t> seeds = LiveTrialSeeds();
    const char* lagText = std::getenv("TOLVANE_LIVE_TRIAL_LAG_MS");
    const int lagMs = lagText != nullptr ? std::atoi(lagText) : 0;
    const std::string tmp = root_;
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        std::string failed;
        size_t failures = 0;
        for (const uint32_t seed : seeds) {
            root_ = base + "/s" + std::to_string(seed);
            const std::string away = base + "/away" + std::to_string(seed);  // not indexed
            std::error_code ec;
            fs::create_directories(root_ + "/a/sub", ec);
            fs::create_directories(root_ + "/b", ec);
            fs::create_directories(away, ec);
            std::mt19937 random(seed);
            const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
            int serial = 0;
            const auto fresh = [&](const char* stem) {
                static const char* const kExtensions[] = {"", ".log", ".LOG"};
                return stem + std::to_string(++serial) + kExtensions[pick(3)];
            };
            const bool tracing = std::getenv("TOLVANE_LIVE_TRIAL_TRACE") != nullptr;
            const auto write = [&](const std::string& path) {
                const size_t bytes = pick(200);
                std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
                if (tracing) std::fprintf(stderr, "WRITE %s %zu\n", path.c_str(), bytes);
            };
            for (const char* f : {"a/one", "a/sub/two.log", "b/three"})
                write(root_ + "/" + f);
            BuildTableOfTree();
            文件变化管理 manager([fanotify, lagMs, seed,
                                  tracing](const std::vector<std::string>& roots) {
                std::unique_ptr<FsWatchBackend> watch = CreateFsWatch(fanotify, roots);
                if ((lagMs <= 0 && !tracing) || watch == nullptr) return watch;
                return std::unique_ptr<FsWatchBackend>(
                    std::make_unique<LaggingWatch>(std::move(watch), lagMs, seed, tracing));
            });
            if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";

            // What the tree holds now: absolute paths of its folders (the root first) and of
            // everything below it.
            std::vector<std::string> folders, entries;
            const auto look = [&] {
                folders.assign(1, root_);
                entries.clear();
                for (auto it = fs::recursive_directory_iterator(root_, ec);
                     it != fs::recursive_directory_iterator(); it.increment(ec)) {
                    if (ec) break;
                    const std::string path = it->path().string();
                    if (path.find("/zz-") != std::string::npos) continue;
                    entries.push_back(path);
                    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(path);
                }
            };
            const auto dirOf = [](const std::string& path) {
                return path.substr(0, path.rfind('/') + 1);
            };
            // The path with the letter case of its last name turned over.
            const auto otherCase = [&](const std::string& path) {
                std::string name = path.substr(path.rfind('/') + 1);
                for (char& c : name)
                    c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                    : std::toupper(c);
                return dirOf(path) + name;
            };
            const auto any = [&](const std::vector<std::string>& v) {
                return v.empty() ? root_ : v[pick(v.size())];
            };
            const auto swap = [&](const std::string& x, const std::string& y) {
                const int r = renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE);
                if (tracing) std::fprintf(stderr, "SWAP %s %s %d\n", x.c_str(), y.c_str(), r);
            };
            const auto move = [&](const std::string& x, const std::string& y) {
                fs::rename(x, y, ec);
                if (tracing) std::fprintf(stderr, "MOVE %s %s %d\n", x.c_str(), y.c_str(), ec.value());
            };
            const auto makeTree = [&](const std::string& top) {
                fs::create_directories(top + "/in/deeper", ec);
                for (int i = 0; i < 3; ++i)
                    write(top + (i == 2 ? "/in/deeper/" : "/in/") + fresh("t"));
            };
            struct Operation {
                const char* name;
                int weight;
                std::function<void()> make;
            };
            const std::vector<Operation> operations = {
                {"make a file", 4, [&] { write(any(folders) + "/" + fresh("f")); }},
                {"make a folder", 2,
                 [&] {
                     const std::string folder = any(folders) + "/" + fresh("d");
                     fs::create_directory(folder, ec);
                     if (tracing) std::fprintf(stderr, "MKDIR %s\n", folder.c_str());
                     write(folder + "/" + fresh("f"));
                 }},
                {"write a file", 3,
                 [&] {
                     const std::string e = any(entries);
                     if (fs::is_regular_file(e, ec)) write(e);
                 }},
                {"remove", 2,
                 [&] {
                     if (entries.empty()) return;
                     const std::string e = any(entries);
                     fs::remove_all(e, ec);
                     if (tracing) std::fprintf(stderr, "REMOVE %s\n", e.c_str());
                 }},
                {"rename in place", 3,
                 [&] {
                     const std::string e = any(entries);
                     move(e, dirOf(e) + fresh("r"));
                 }},
                {"rename over another", 2,
                 [&] {
                     // A file over a file, a folder over an empty folder (anything else fails).
                     const std::string x = any(entries), y = any(entries);
                     move(x, y);
                 }},
                {"swap", 4, [&] { swap(any(entries), any(entries)); }},
                {"move to another folder", 3,
                 [&] {
                     const std::string e = any(entries);
                     move(e, any(folders) + "/" + fresh("m"));
                 }},
                {"move a tree out", 1,
                 [&] {
                     const std::string folder = any(folders);
                     if (folder != root_) move(folder, away + "/" + fresh("o"));
                 }},
                {"move a tree in", 2,
                 [&] {
                     const std::string made = away + "/" + fresh("i");
                     makeTree(made);
                     move(made, any(folders) + "/" + fresh("n"));
                 }},
                {"write during moves", 2,
                 [&] {
                     const std::string folder = any(folders);
                     if (folder == root_) return;
                     const std::string moved = dirOf(folder) + fresh("w");
                     move(folder, moved);
                     write(moved + "/" + fresh("f"));
                     const std::string made = moved + "/" + fresh("d");
                     fs::create_directory(made, ec);
                     if (tracing) std::fprintf(stderr, "MKDIR %s\n", made.c_str());
                     const std::string again = any(folders) + "/" + fresh("w");
                     move(moved, again);
                     write(again + "/" + fresh("f"));
                 }},
                // Where letter case is ignored, the name in other letter case is the entry's
                // own (or another's), and a change through it changes that entry; elsewhere it
                // is a name of its own.
                {"rename its letter case", 2,
                 [&] {
                     const std::string e = any(entries);
                     move(e, otherCase(e));
                 }},
                {"rename over another in other letter case", 1,
                 [&] { move(any(entries), otherCase(any(entries))); }},
                {"write through other letter case", 1,
                 [&] {
                     const std::string e = any(entries);
                     if (fs::is_regular_file(e, ec)) write(otherCase(e));
                 }},
            };
            int total = 0;
            for (const Operation& o : operations)
                total += o.weight;
            std::string trace;  // what the failing burst did, for the report
            std::string difference;
            constexpr int kBursts = 5, kPerBurst = 40;
            int burst = 0;
            for (; burst < kBursts && difference.empty(); ++burst) {
                trace.clear();
                for (int i = 0; i < kPerBurst; ++i) {
                    look();
                    int at = static_cast<int>(pick(static_cast<size_t>(total)));
                    if (entries.empty()) at = 0;  // makes a file: the others take an entry
                    size_t o = 0;
                    while (at >= operations[o].weight)
                        at -= operations[o++].weight;
                    trace += std::string(operations[o].name) + "; ";
                    operations[o].make();
                }
                if (tracing) std::fprintf(stderr, "BURST %d written\n", burst + 1);
                // Settled: a mark written last has been applied, and nothing waits.
                const std::string mark = "zz-mark";
                int idle = 0;
                std::ofstream(root_ + "/" + mark) << std::string(static_cast<size_t>(burst) + 1, 'm');
                // The watch marks whole file systems, busy with changes of others: the wait
                // ends once nothing has been queued for a while.
                const bool applied = testing::WaitWhileWorking([&] {
                    if (Holds(mark, manager) && manager.WaitUntilDrained(200)) return true;
                    const uint64_t events = manager.WatchEvents();
                    if (manager.WaitUntilDrained(200)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        if (++idle > 150 && manager.WatchEvents() == events) return true;
                    } else {
                        idle = 0;
                    }
                    return false;
                });
                if (!applied || !Holds(mark, manager)) {
                    difference = "the mark was never applied\n" +
                                 SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
                    break;
                }
                difference = SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
                if (!difference.empty()) {
                    // Once more after a pause: what is only late is told from what is lost.
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    manager.WaitUntilDrained(5000);
                    const std::string later = SnapshotDifference(TableSnapshot(), FreshSnapshot(root_));
                    if (later.empty()) difference = "";
                }
            }
            manager.Stop();
            if (!difference.empty()) {
                ++failures;
                failed += "seed " + std::to_string(seed) + " (TOLVANE_LIVE_TRIAL_SEEDS=" +
                          std::to_string(seed) + "), burst " + std::to_string(burst) + ": " +
                          trace + "\n" + difference;
            }
            fs::remove_all(root_, ec);
            fs::remove_all(away, ec);
        }
        root_ = tmp;
        std::fprintf(stderr, "%srandom live trial (%s): %zu seeds, %zu failed\n", failed.c_str(),
                     fanotify ? "fanotify" : "inotify", seeds.size(), failures);
        if (boxes.Count() != 0) failed += "message boxes: " + std::to_string(boxes.Count()) + "\n";
        return failed;
    };
    EXPECT_EQ(fanotify ? run() : testing::RunUnprivileged(run), "");
    root_ = tmp;
}

// A backend whose reader is held up until the test lets it go, so that the kernel's queue fills.
class HeldUpWatch final : public FsWatchBackend {
  public:
    HeldUpWatch(std::unique_ptr<FsWatchBackend> inner, std::shared_future<void> go)
        : inner_(std::move(inner)), go_(std::move(go)) {}
    bool AddRoot(const std::string& root) override { return inner_->AddRoot(root); }
    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        if (go_.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
            return true;
        return inner_->Wait(timeoutMs, out);
    }
    bool TakeLimitNotice() override { return inner_->TakeLimitNotice(); }
    const char* Name() const override { return inner_->Name(); }

  private:
    std::unique_ptr<FsWatchBackend> inner_;
    std::shared_future<void> go_;
};

// An inotify watch's manager whose reader is held up until `go` is set: what is made meanwhile
// waits in the kernel's queue, as for a reader that reads late.
struct HeldUpManager {
    std::promise<void> go;
    文件变化管理 manager{[gate = go.get_future().share()](const std::vector<std::string>& roots) {
        return std::make_unique<HeldUpWatch>(CreateFsWatch(false, roots), gate);
    }};
};

TEST_F(ChangeManagerTest, ChangesTheSystemDroppedAreRecoveredByARescan) {
    if (const std::string why = InotifyShortfall(); !why.empty()) GTEST_SKIP() << why;
    MessageBoxRecorder boxes;
    HeldUpManager held;
    文件变化管理& manager = held.manager;
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    size_t limit = 16384;  // the kernel's default for fs.inotify.max_queued_events
    if (std::ifstream in("/proc/sys/fs/inotify/max_queued_events"); in) in >> limit;
    // More changes than the queue holds while nobody reads it (in a watched folder); the last
    // ones are lost.
    for (size_t i = 0; i < limit; ++i)
        Write("b/q" + std::to_string(i), 0);
    fs::rename(root_ + "/a", root_ + "/b/moved");
    Write("b/moved/late", 3);
    fs::create_directories(root_ + "/new/deeper");
    Write("new/deeper/x", 1);
    for (size_t i = 0; i < limit; i += 2)
        fs::remove(root_ + "/b/q" + std::to_string(i));
    held.go.set_value();
    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 1u);
}

// Trees moved in, and folders moved and swapped inside them, all before the reader reads any of
// it: the reader finds folders in a tree before their own moves are read, and swaps that seem to
// contradict where it found them. Each watch keeps to its own folder and those inside it, so that
// what is made in each folder afterwards is heard where it is.
TEST_F(ChangeManagerTest, FoldersMovedAndSwappedBeforeTheReaderReadsKeepTheirWatches) {
    if (const std::string why = InotifyShortfall(); !why.empty()) GTEST_SKIP() << why;
    const std::string away = root_ + "-away";
    // A path that starts with "~/" lies outside the root, any other in it.
    const auto at = [&](const std::string& path) {
        return path.starts_with("~/") ? away + path.substr(1) : root_ + "/" + path;
    };
    struct Move {
        bool swap;  // renameat2 with RENAME_EXCHANGE, else a rename
        const char* from;
        const char* to;
    };
    struct Case {
        const char* what;
        std::vector<const char*> folders;    // made before the start, with a file each
        std::vector<Move> moves;             // while the reader is held
        std::vector<const char*> madeAfter;  // folders a file is made in once all is read
    };
    const Case cases[] = {
        {"a folder in a tree moved in swapped with a watched folder",
         {"~/t1/in/deeper/below", "c1/b/inner"},
         {{false, "~/t1", "c1/t"}, {true, "c1/t/in/deeper", "c1/b"}},
         {"c1/t/in/deeper", "c1/t/in/deeper/inner", "c1/b", "c1/b/below"}},
        {"the same, the swapped name then moved away",
         {"~/t2/in/deeper/below", "c2/b/inner"},
         {{false, "~/t2", "c2/t"}, {true, "c2/t/in/deeper", "c2/b"}, {false, "c2/b", "~/gone"}},
         {"c2/t/in/deeper", "c2/t/in/deeper/inner"}},
        {"two trees moved in, then swapped",
         {"~/t3/in/deeper", "~/t4/d8/inner", "c3/b"},
         {{false, "~/t3", "c3/b/n17"}, {false, "~/t4", "c3/m18"}, {true, "c3/b/n17", "c3/m18"}},
         {"c3/b/n17", "c3/b/n17/d8", "c3/b/n17/d8/inner", "c3/m18", "c3/m18/in", "c3/m18/in/deeper"}},
        {"a watched folder moved into a tree moved in, a folder in it swapped with another",
         {"~/t5/in", "c4/a/x/deeper/below", "c4/b/w/inner"},
         {{false, "~/t5", "c4/n"}, {false, "c4/a/x", "c4/n/in/m"}, {true, "c4/n/in/m/deeper", "c4/b/w"}},
         {"c4/b/w", "c4/b/w/below", "c4/n/in/m", "c4/n/in/m/deeper", "c4/n/in/m/deeper/inner"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string marker = "zz-read-" + std::to_string(&c - cases);
        MessageBoxRecorder boxes;
        std::error_code ec;
        fs::remove_all(away, ec);
        for (const char* folder : c.folders) {
            fs::create_directories(at(folder));
            std::ofstream(at(folder) + "/x") << "x";
        }
        BuildTableOfTree();
        HeldUpManager held;
        文件变化管理& manager = held.manager;
        ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
        for (const Move& m : c.moves) {
            if (m.swap) {
                ASSERT_EQ(renameat2(AT_FDCWD, at(m.from).c_str(), AT_FDCWD, at(m.to).c_str(),
                                    RENAME_EXCHANGE),
                          0);
            } else {
                fs::rename(at(m.from), at(m.to));
            }
        }
        held.go.set_value();
        ASSERT_NO_FATAL_FAILURE(WaitUntilApplied(manager, marker));
        for (const char* folder : c.madeAfter)
            Write(std::string(folder) + "/made-after", 2);
        ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
        EXPECT_EQ(boxes.Count(), 0u);
    }
    std::error_code ec;
    fs::remove_all(away, ec);
}

// A tree moved in, read by a listing of a folder above it (a comparison with the disk here)
// before its move is read, and emptied in part before that: nothing watched it then, so no
// change tells of what went. Its arrival, read at last, brings it in line with the disk.
TEST_F(ChangeManagerTest, ATreeListedBeforeItsMoveIsReadLosesWhatWentMeanwhile) {
    if (const std::string why = InotifyShortfall(); !why.empty()) GTEST_SKIP() << why;
    MessageBoxRecorder boxes;
    const std::string away = root_ + "-away";
    std::error_code ec;
    fs::remove_all(away, ec);
    fs::create_directories(away + "/t/in/deeper");
    fs::create_directories(away + "/t/kept");
    for (const char* rel : {"/t/in/x", "/t/in/deeper/y", "/t/kept/z", "/t/f"})
        std::ofstream(away + rel) << "x";
    BuildTableOfTree();
    HeldUpManager held;
    文件变化管理& manager = held.manager;
    ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}), 1);
    fs::rename(away + "/t", root_ + "/b/n");
    manager.QueueEvent(kWatchRelist, 1, Utf8ToUtf16(root_ + "/b"), u"");
    ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }));
    ASSERT_NE(IdOf("b/n/in/deeper/y", manager), -1) << "the comparison did not read the tree";
    fs::remove_all(root_ + "/b/n/in");
    fs::remove(root_ + "/b/n/f");
    fs::create_directory(root_ + "/b/n/kept/new");
    held.go.set_value();
    ASSERT_NO_FATAL_FAILURE(StopOnceAppliedAndCompare(manager));
    EXPECT_EQ(boxes.Count(), 0u);
    fs::remove_all(away, ec);
}

// A change that did not fit has its folder compared with the disk, which finds no folder where
// the record says: a rename that a watcher that is behind has not read yet moved it. Compared
// again at once, back to back, the folder had spent its re-checks long before that rename came.
// The folder is compared again where the rename puts it, however late it comes (the mark of an
// earlier comparison that read it changing, which only a comparison clears, goes then), and a
// re-check still waiting at the end leaves the folder to be listed again by the next catch-up.
TEST_F(ChangeManagerTest, AFolderMovedByAChangeReadLateIsComparedAgainOnceItComes) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped before the rename comes" : "the rename comes late");
        fs::remove_all(root_ + "/q");
        fs::create_directories(root_ + "/p/sub/in");
        BuildTableOfTree();
        文件变化管理 manager;
        manager.Index().初始化(FileTable);
        const int32_t in = IdOf("p/sub/in", manager);
        {
            TableWriteHold hold(FileTable.Lock());
            MarkFolderUnconfirmed(FileTable.Table(), IdOf("p/sub", manager));
        }
        fs::rename(root_ + "/p", root_ + "/q");
        ASSERT_EQ(manager.Start({Utf8ToUtf16(root_)}, false), 1);
        manager.QueueEvent(kWatchRenamed, 0, P("p/sub/gone"), P("p/sub/gone too"));
        // Drained once the comparison has found no folder there.
        ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }));
        if (stopFirst) {
            manager.Stop();
            TableReadHold hold(FileTable.Lock());
            const MemTable& table = FileTable.Table();
            EXPECT_TRUE(FolderUnconfirmed(table.GetInt64(in, FileFieldIndex.文件大小),
                                          table.GetDouble(in, FileFieldIndex.修改时间)))
                << "the folder to compare again was not left to the next catch-up";
            continue;
        }
        // Drained once the rename and the folder's comparison after it have been applied.
        manager.QueueEvent(kWatchRenamed, 1, P("p"), P("q"));
        ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }));
        manager.Stop();
        ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(root_));
        ExpectIndexMatchesTable(manager.Index());
        ExpectChildrenMatchTable(manager);
        ExpectListsHoldLiveRecords();
    }
}

// A wait for the queue to drain ends on the stop request, whether it was made before the wait or
// while it waits: the queued change here is never applied, as no thread was started.
TEST(ChangeManagerDrainTest, AStopRequestEndsTheWaitForTheQueue) {
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped before the wait" : "stopped while waiting");
        文件变化管理 manager;
        manager.QueueEvent(kWatchAdded, 0, u"/nowhere/a.txt", u"");
        std::stop_source stop;
        if (stopFirst) stop.request_stop();
        std::future<bool> drained =
            std::async(std::launch::async, [&] { return manager.WaitUntilApplied(stop.get_token()); });
        stop.request_stop();
        EXPECT_FALSE(drained.get());
    }
}

// A build lists a nested btrfs subvolume or snapshot as a folder and never enters it. One moved
// into a root or inside it, or made there, while the root is watched is the same, and its own
// time (which what is made in its top folder sets) follows the disk, as a build would read it.
TEST_P(ChangeManagerLiveTest, NestedSubvolumesMovedInAreListedButNotEntered) {
    MessageBoxRecorder boxes;
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (fanotify && !CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    if (const std::string why = fanotify ? "" : InotifyShortfall(); !why.empty())
        GTEST_SKIP() << why;
    const std::string image = root_ + "-btrfs";
    const std::string vol = root_ + "/b/vol";
    const std::string idx = vol + "/idx";
    fs::create_directories(vol);
    struct Cleanup {
        std::string vol, image;
        ~Cleanup() {
            umount2(vol.c_str(), MNT_DETACH);
            std::error_code ec;
            fs::remove(image, ec);
        }
    } cleanup{vol, image};
    const std::string made =
        "truncate -s 160M '" + image + "' && mkfs.btrfs -q '" + image + "' >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) GTEST_SKIP() << "cannot make a btrfs image here";
    if (const std::string why = MountImage(image, vol); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(idx + "/plain");
    const std::string subvolumes =
        "cd '" + vol + "' && btrfs -q subvolume create sv && mkdir sv/in && echo 1 > sv/in/x &&"
        " btrfs -q subvolume snapshot sv snap && btrfs -q subvolume snapshot sv idx/keep";
    ASSERT_EQ(std::system(subvolumes.c_str()), 0);
    BuildTableOfTree(idx);
    文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
        return CreateFsWatch(fanotify, roots);
    });
    ASSERT_EQ(manager.Start({Utf8ToUtf16(idx)}), 1);
    const auto settle = [&](const std::string& rel, bool found) {
        return Settles(manager, "b/vol/idx/" + rel, found);
    };
    fs::rename(vol + "/sv", idx + "/sv");
    fs::rename(idx + "/keep", idx + "/plain/kept");  // one listed already, moved inside the root
    const std::string snapshot = "btrfs -q subvolume snapshot '" + vol + "/snap' '" + idx +
                                 "/plain/snap2' && btrfs -q subvolume create '" + idx + "/made'";
    ASSERT_EQ(std::system(snapshot.c_str()), 0);
    ASSERT_TRUE(settle("sv", true));
    ASSERT_TRUE(settle("plain/snap2", true));
    ASSERT_TRUE(settle("made", true));
    ASSERT_TRUE(settle("plain/kept", true));
    // What is made in the subvolumes' top folders changes their own times, nothing else.
    Write("b/vol/idx/sv/late.txt", 1);
    fs::create_directory(idx + "/made/sub");
    fs::remove(idx + "/plain/snap2/in/x");
    fs::rename(idx + "/sv/in", idx + "/sv/in2");
    const struct timespec touched[2] = {{978307200, 0}, {978307200, 0}};  // touch -d on one
    ASSERT_EQ(utimensat(AT_FDCWD, (idx + "/plain/snap2").c_str(), touched, 0), 0);
    // Times beyond the years a record's time holds (btrfs keeps any): the nearest it holds.
    for (const auto& [name, seconds] : {std::pair{"future.txt", time_t{253402300800} * 2},
                                        {"ancient.txt", time_t{-62135596800}}}) {
        Write(std::string("b/vol/idx/plain/") + name, 1);
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (idx + "/plain/" + name).c_str(), times, 0), 0);
    }
    Write("b/vol/idx/end.txt", 1);
    ASSERT_TRUE(settle("end.txt", true));
    // The write that follows the file's making may still be queued: a stop with changes left
    // marks their folder unconfirmed, which a fresh build would not.
    ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }));
    manager.Stop();
    ExpectSameSnapshot(TableSnapshot(), FreshSnapshot(idx));
    ExpectIndexMatchesTable(manager.Index());
    EXPECT_EQ(boxes.Count(), 0u);
}

// Where letter case is ignored (exFAT, here through FUSE, which fanotify cannot mark: the watch
// falls back to inotify), names that differ only in letter case are one entry. A rename of its
// letter case, one onto another entry's name in other letter case (which replaces that entry),
// and a write, rename or removal through another spelling all end like a fresh build, which holds
// each name as the folder lists it. inotify runs as an ordinary user would, fanotify's fallback
// as root.
TEST_P(ChangeManagerLiveTest, NamesThatDifferOnlyInLetterCaseAreOneEntryWhereCaseIsIgnored) {
    const bool fanotify = std::string(GetParam()) == "fanotify";
    if (const std::string why = InotifyShortfall(!fanotify); !why.empty()) GTEST_SKIP() << why;
    const std::string base = root_;
    const std::string mnt = base + "/fat";
    // The ordinary user passes through to the mount, which lets everyone in.
    fs::permissions(base, fs::perms::others_exec, fs::perm_options::add);
    testing::FatImageMount image("exfat-fuse", base + "/exfat.img", mnt);
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(mnt + "/" + rel).parent_path());
        std::ofstream(mnt + "/" + rel, std::ios::binary | std::ios::app) << text;
    };
    for (const char* rel : {"a.TXT", "b.txt", "x.txt", "c.log", "q.md", "Dir/sub/f", "d1/in/g"})
        write(rel, "1");
    fs::create_directory(mnt + "/e");
    root_ = mnt;
    BuildTableOfTree();
    const auto run = [&]() -> std::string {
        MessageBoxRecorder boxes;
        文件变化管理 manager([fanotify](const std::vector<std::string>& roots) {
            return CreateFsWatch(fanotify, roots);
        });
        if (manager.Start({Utf8ToUtf16(mnt)}) != 1) return "the watcher did not start";
        const auto move = [&](const std::string& from, const std::string& to) {
            fs::rename(mnt + "/" + from, mnt + "/" + to);
        };
        const std::vector<std::pair<const char*, std::function<void()>>> cases = {
            {"a file's letter case", [&] { move("a.TXT", "A.txt"); }},
            {"a folder's letter case, then a write in it",
             [&] {
                 move("Dir", "dIR");
                 write("dIR/sub/new", "22");
             }},
            {"a file onto another's name in other letter case", [&] { move("x.txt", "B.TXT"); }},
            {"a folder onto an empty one's name in other letter case", [&] { move("d1", "E"); }},
            {"a write through another spelling", [&] { write("a.txt", "333"); }},
            {"a rename through another spelling", [&] { move("Q.MD", "z.md"); }},
            {"a removal through another spelling", [&] { fs::remove(mnt + "/C.LOG"); }},
            // A change through another spelling of a folder is made in an inode no watch holds
            // (exfat-fuse gives each spelling its own): the folder's comparison with the disk,
            // as after changes lost, finds the name the listing gives in place of its record's.
            {"a folder compared with the disk after a rename no watch heard",
             [&] {
                 move("DIR/SUB/new", "DIR/SUB/NEW");
                 manager.QueueEvent(kWatchRelist, 1, Utf8ToUtf16(mnt + "/dIR/sub/"), u"");
             }},
            // The folder's rename reads again what lies below it, where a lookup finds each
            // record's entry under any spelling.
            {"a folder renamed after a rename inside it no watch heard",
             [&] {
                 move("DIR/SUB/NEW", "DIR/SUB/nEw");
                 move("dIR", "dir2");
             }},
        };
        std::string failed;
        int step = 0;
        for (const auto& [name, change] : cases) {
            change();
            const std::string marker = "zz-" + std::to_string(++step);
            write(marker, "m");
            const bool applied = testing::WaitWhileWorking([&] {
                if (manager.WaitUntilDrained(200) && Holds(marker, manager)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            });
            if (!applied || !manager.WaitUntilDrained(5000)) return failed + name + ": never applied\n";
            const std::string difference = SnapshotDifference(TableSnapshot(), FreshSnapshot(mnt));
            if (!difference.empty()) failed += std::string(name) + ":\n" + difference;
        }
        manager.Stop();
        if (boxes.Count() != 0) failed += "message boxes: " + std::to_string(boxes.Count()) + "\n";
        return failed;
    };
    const std::string difference = fanotify ? run() : testing::RunUnprivileged(run);
    root_ = base;
    EXPECT_EQ(difference, "");
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeManagerLiveTest, ::testing::Values("inotify", "fanotify"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tolvane
