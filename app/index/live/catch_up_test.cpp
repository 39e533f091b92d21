// Catching up after a load: what changed on the disk while the program was not running reaches
// the index through the file-change manager, and the database then equals a fresh build.
#include "app/index/live/catch_up.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/core/notice_channel.h"
#include "app/core/settings.h"
#include "app/index/build/database_build.h"
#include "app/index/build/folder_listing.h"
#include "app/index/engine_test_util.h"
#include "app/index/live/fat_image_test_util.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table_test_util.h"
#include "app/index/table/record_path.h"
#include "platform/message_box.h"
#include "platform/saved_environment_test_util.h"
#include "platform/shared_resources_test_util.h"
#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

using namespace testing_util;
namespace fs = std::filesystem;

class NoIcons final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CatchUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSearchState();
        CommandLineTable.FromCommandLine(u"");
        root_ = folder_ + "/root";
        Write(root_ + "/a.txt", "a");
        Write(root_ + "/mod.txt", "m");
        Write(root_ + "/keep/k1.txt", "k");
        Write(root_ + "/keep/k2.txt", "kk");
        Write(root_ + "/old/o1.txt", "o");
        Write(root_ + "/gone/g/g1.txt", "g");
        Write(root_ + "/sub/deep/d.txt", "d");
        boxes_.SetAnswer(MessageAnswer::No);
    }
    void TearDown() override {
        ResetSearchState();
        CommandLineTable.FromCommandLine(u"");
    }

    std::u16string Database(const std::string& name) const {
        return Utf8ToUtf16(folder_ + "/" + name + "/lunq_1.0.db");
    }

    // Runs the engine over the root with the database in folder `name` (a load, or a build with
    // `rebuild`), waits for the build thread, whose catch-up waits for its changes, then ends
    // as the program does: the manager stops and the table is written back. `afterWalk`, when
    // given, runs once the build has walked the root.
    void RunEngine(const std::string& name, bool rebuild,
                   std::function<void()> afterWalk = nullptr) {
        CommandLineTable.FromCommandLine(rebuild ? u"-newdb=true" : u"");
        文件变化管理 manager;
        {
            EngineServices services = Services(name, manager);
            if (afterWalk) {
                services.indexDrive = [&](IndexBuildContext& context, std::u16string_view root) {
                    context.IndexDrive(root);
                    afterWalk();
                };
            }
            SearchEngine engine(std::move(services));
            engine.SetDatabaseLocation();
            engine.WaitForBuild();
            caughtUp_ = engine.IsCaughtUp();
        }
        ASSERT_EQ(SaveFileTable(Database(name)), 1);
        CommandLineTable.FromCommandLine(u"");
    }

    // The engine's services over the root with the database in folder `name`, the changes
    // going through `manager`.
    EngineServices Services(const std::string& name, 文件变化管理& manager) {
        EngineServices s;
        s.isAdministrator = [] { return false; };
        s.listRoots = [this] {
            std::vector<std::u16string> roots{Utf8ToUtf16(root_)};
            for (const std::string& root : otherRoots_)
                roots.push_back(Utf8ToUtf16(root));
            return roots;
        };
        s.databaseFolder = Utf8ToUtf16(folder_ + "/" + name + "/");
        s.iconFolder = u"/nonexistent/";
        s.iconProvider = std::make_shared<NoIcons>();
        RouteChangesThrough(s, manager);
        return s;
    }

    // Every record of a database file: path, type, size and time, sorted.
    std::vector<std::string> Dump(const std::u16string& database) {
        ResetFileTable();
        EXPECT_EQ(LoadOrCreateFileTable(database, 0), 1);
        std::vector<std::string> lines;
        TableReadHold hold(FileTable.Lock());
        const FileColumns c = ViewFileColumns(FileTable.Table());
        for (int32_t id = 0; id < c.slotCount; ++id) {
            if (!c.IsLive(id)) continue;
            lines.push_back(RecordPathUtf8(id) + " " + std::to_string(c.Type(id)) + " " +
                            std::to_string(c.sizes.Int64(id)) + " " + std::to_string(c.times.Double(id)));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Loads the database in folder `name` and compares it with the disk, noting each change
    // handed on as its action and path.
    void CatchUpLoaded(const std::string& name, std::vector<std::string>& handed,
                       CatchUpResult& result, int64_t matchedAt = kNoMatchedMoment) {
        ResetFileTable();
        ASSERT_EQ(LoadOrCreateFileTable(Database(name), 0), 1);
        CatchUpHooks hooks;
        hooks.apply = [&](int32_t action, bool, const std::u16string& path) {
            handed.push_back(std::to_string(action) + " " + Utf16ToUtf8(path));
        };
        result = CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks, matchedAt);
    }

    // Changes of every kind below the root.
    void ChangeTheDisk() {
        Write(root_ + "/new.txt", "new");
        fs::remove(root_ + "/a.txt");
        fs::rename(root_ + "/old", root_ + "/renamed");
        Write(root_ + "/mod.txt", "modified");
        Write(root_ + "/keep/k1.txt", "longer now");  // the folder's own time stays
        Write(root_ + "/newdir/x/y.txt", "y");
        fs::remove(root_ + "/sub/deep/d.txt");
        Write(root_ + "/sub/deep/d.txt/z.txt", "z");  // a file become a folder
        fs::remove_all(root_ + "/gone");
    }

    TempFolder own_{"tolvane-catchup"};
    const std::string folder_ = own_.path().string();
    std::string root_;
    std::vector<std::string> otherRoots_;  // index roots after root_
    bool caughtUp_ = false;
    MessageBoxRecorder boxes_;
};

TEST_F(CatchUpTest, ChangesMadeWhileStoppedReachTheIndexAndTheSavedDatabase) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const std::vector<std::string> before = Dump(Database("db"));
    ChangeTheDisk();
    {
        NoticeRecorder notices;
        ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
        EXPECT_TRUE(caughtUp_);
        // The hint bar says so once the changes are in, and so does one popup, which the next
        // search does not overwrite.
        int hints = 0;
        int popups = 0;
        for (const auto& notice : notices.Notices()) {
            if (!notice.payload) continue;
            hints += notice.kind == NoticeKind::Hints &&
                     notice.payload->GetText(u"左下角提示").starts_with(u"索引已跟上");
            popups += notice.kind == NoticeKind::Popup &&
                      notice.payload->GetText(u"内容").starts_with(u"索引已跟上") &&
                      notice.payload->GetInt(u"消息类型") == kPopupInformation &&
                      notice.payload->GetBool(u"自动关闭");
        }
        EXPECT_EQ(hints, 1);
        EXPECT_EQ(popups, 1);
    }
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));
    EXPECT_NE(caughtUp, before);
    EXPECT_EQ(boxes_.Count(), 0u);
}

// A file system mounted over a folder of the root while the program was stopped hides what the
// folder held, and a build does not enter it: the catch-up drops those records; unmounted again,
// the next catch-up brings them back. Each time the saved index is that of a fresh build.
TEST_F(CatchUpTest, EntriesHiddenByAMountLeaveWhileItIsThere) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string cover = root_ + "/keep";
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    ASSERT_EQ(mount("tolvane-test", cover.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    struct Cleanup {
        std::string at;
        bool mounted = true;
        ~Cleanup() {
            if (mounted) umount2(at.c_str(), MNT_DETACH);
        }
    } cleanup{cover};
    Write(cover + "/on-tmpfs.txt", "t");
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const std::vector<std::string> covered = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(covered, Dump(Database("fresh")));
    ASSERT_EQ(umount2(cover.c_str(), 0), 0) << std::strerror(errno);
    cleanup.mounted = false;
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const std::vector<std::string> uncovered = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh2", true));
    EXPECT_EQ(uncovered, Dump(Database("fresh2")));
    EXPECT_NE(uncovered, covered);
}

// What changes while a build walks the disk, before the watcher starts, reaches the index too,
// without a word to the user (the build has just said it is done).
TEST_F(CatchUpTest, ChangesMadeWhileTheBuildWalksReachTheIndex) {
    // Folder times an hour back: a change right after the walk gives them another time even
    // within one step of the clock.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        if (entry.is_directory()) fs::last_write_time(entry.path(), hourAgo);
    fs::last_write_time(root_, hourAgo);
    const auto caughtUpNotices = [](const NoticeRecorder& notices) {
        int count = 0;
        for (const auto& notice : notices.Notices()) {
            count += notice.kind == NoticeKind::Hints && notice.payload &&
                     notice.payload->GetText(u"左下角提示").starts_with(u"索引已跟上");
        }
        return count;
    };
    {
        NoticeRecorder notices;
        ASSERT_NO_FATAL_FAILURE(RunEngine("db", true, [this] { ChangeTheDisk(); }));
        EXPECT_TRUE(caughtUp_);
        EXPECT_EQ(caughtUpNotices(notices), 0);
    }
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));
}

// A folder whose time has not changed is not listed again, but its files' sizes and times are
// still compared.
TEST_F(CatchUpTest, UnchangedFoldersAreNotListedButTheirFilesAreChecked) {
    // Sizes and times of every form stay equal to their records: beyond 4 GiB, whole seconds,
    // fractions of a second (the other files).
    fs::resize_file(root_ + "/keep/k2.txt", uintmax_t{5} << 30);
    const struct timespec whole[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/keep/k2.txt").c_str(), whole, 0), 0);
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const struct timespec keepTime = [&] {
        struct stat st {};
        stat((root_ + "/keep").c_str(), &st);
        return st.st_mtim;
    }();
    Write(root_ + "/keep/k1.txt", "longer now");
    ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
    std::vector<std::string> handed;
    CatchUpHooks hooks;
    hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
        handed.push_back(std::to_string(action) + (isDirectory ? " d " : " f ") +
                         Utf16ToUtf8(path));
    };
    const CatchUpResult result = CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks);
    struct stat st {};
    stat((root_ + "/keep").c_str(), &st);
    ASSERT_EQ(st.st_mtim.tv_nsec, keepTime.tv_nsec);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(handed, (std::vector<std::string>{"3 f " + root_ + "/keep/k1.txt"}));
    EXPECT_EQ(result.foldersListed, 0);
    EXPECT_EQ(result.foldersSkipped, 7);  // the root, keep, old, gone, gone/g, sub, sub/deep
}

// A folder renamed while stopped, and one made with folders in it: the old name goes first (its
// entries leave the results before anything is added), and each new folder goes on as one
// change for its whole tree, which the manager reads as a build does.
TEST_F(CatchUpTest, ANewOrRenamedFolderGoesOnWholeAfterTheOldNameLeaves) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    fs::rename(root_ + "/old", root_ + "/renamed");
    Write(root_ + "/newdir/x/y.txt", "y");
    std::vector<std::string> handed;
    CatchUpResult result;
    ASSERT_NO_FATAL_FAILURE(CatchUpLoaded("db", handed, result));
    const std::vector<std::string> expected = {
        "2 " + root_ + "/old", "11 " + root_ + "/newdir", "11 " + root_ + "/renamed"};
    std::vector<std::string> entries = handed;
    std::erase_if(entries, [&](const std::string& h) { return h.starts_with("3 "); });
    EXPECT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(handed);
    EXPECT_EQ(entries.front(), expected.front()) << ::testing::PrintToString(handed);
    std::sort(entries.begin() + 1, entries.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.removed, 1);
}

// Names first: the files of unchanged folders are looked up only once every folder has been
// compared, so a new or removed name is in the index before the sizes and times of the rest are
// checked (the root, whose time stays, is compared first).
TEST_F(CatchUpTest, EveryNameIsHandedOnBeforeTheFilesOfUnchangedFoldersAreChecked) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    Write(root_ + "/mod.txt", "modified in place");  // the root's own time stays
    Write(root_ + "/sub/deep/new.txt", "n");
    Write(root_ + "/keep/k2.txt", "rewritten");  // so does keep's
    std::vector<std::string> handed;
    CatchUpResult result;
    ASSERT_NO_FATAL_FAILURE(CatchUpLoaded("db", handed, result));
    EXPECT_TRUE(result.finished);
    const auto at = [&](const std::string& line) {
        return std::find(handed.begin(), handed.end(), line) - handed.begin();
    };
    const auto added = at("1 " + root_ + "/sub/deep/new.txt");
    ASSERT_LT(added, static_cast<long>(handed.size()));
    for (const char* file : {"/mod.txt", "/keep/k2.txt"}) {
        const auto modified = at("3 " + root_ + file);
        ASSERT_LT(modified, static_cast<long>(handed.size())) << file;
        EXPECT_LT(added, modified) << file;
    }
    EXPECT_EQ(handed.size(), 4u);  // and sub/deep's own time
}

// Records made by live changes lie in any order of ids: a folder after its files, the children of
// two folders taking turns, free slots between them. Each record is still compared with its own
// entry, by its own name.
TEST_F(CatchUpTest, RecordsInAnyOrderOfIdsAreComparedWithTheirOwnEntries) {
    Write(root_ + "/keep/k3.txt", "kkk");
    Write(root_ + "/old/o2.txt", "oo");
    ResetFileTable();
    // The disk's values of an entry below the root, as a build stores them.
    const auto store = [&](int32_t id, const std::string& below, int64_t sizeChange) {
        ListedEntry e;
        ASSERT_TRUE(LookUpEntry(root_ + below, e)) << below;
        const int64_t size = e.isDirectory ? -1 : e.size + sizeChange;
        const double time = RecordWriteTime(e.mtimeSeconds, e.mtimeNanoseconds, e.statOk);
        TableWriteHold hold(FileTable.Lock());
        FileTable.Table().SetValue(id, FileFieldIndex.文件大小, &size, sizeof size);
        FileTable.Table().SetValue(id, FileFieldIndex.修改时间, &time, sizeof time);
    };
    const int32_t k1 = AddFileRecord(u"k1.txt", -1);
    const int32_t o1 = AddFileRecord(u"o1.txt", -1);
    const int32_t freed = AddFileRecord(u"freed", -1);
    const int32_t k2 = AddFileRecord(u"k2.txt", -1);
    const int32_t k3 = AddFileRecord(u"k3.txt", -1);
    const int32_t keep = AddFileRecord(u"keep", -1, kFolderType);
    const int32_t oGone = AddFileRecord(u"o-gone.txt", -1);
    const int32_t root = AddFileRecord(Utf8ToUtf16(root_), -1, kFolderType);
    const int32_t old = AddFileRecord(u"old", -1, kFolderType);
    DeleteFileRecord(freed);
    for (const auto& [id, parent] : {std::pair{k1, keep}, {o1, old}, {k2, keep}, {keep, root},
                                     {oGone, old}, {k3, keep}, {old, root}})
        SetParent(id, parent);
    store(root, "", 0);
    store(keep, "/keep", 0);   // unchanged: its files are looked up by name
    store(k1, "/keep/k1.txt", 0);
    store(k2, "/keep/k2.txt", 0);
    store(k3, "/keep/k3.txt", 1);
    store(old, "/old", 0);
    store(o1, "/old/o1.txt", 0);
    {
        const double stale = 0;  // listed again
        TableWriteHold hold(FileTable.Lock());
        FileTable.Table().SetValue(old, FileFieldIndex.修改时间, &stale, sizeof stale);
    }
    std::vector<std::string> handed;
    CatchUpHooks hooks;
    hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
        handed.push_back(std::to_string(action) + (isDirectory ? " d " : " f ") +
                         Utf16ToUtf8(path).substr(root_.size()));
    };
    const CatchUpResult result = CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks);
    EXPECT_TRUE(result.finished);
    std::sort(handed.begin(), handed.end());
    // The root's other entries have no records: it is unchanged, so they stay unknown.
    EXPECT_EQ(handed, (std::vector<std::string>{"1 f /old/o2.txt", "14 d /old",
                                                "2 f /old/o-gone.txt", "3 f /keep/k3.txt"}));
}

// A start whose catch-up changed the index saves it at once: a kill right after it (no exit, no
// save at the end) leaves a database that holds every change.
TEST_F(CatchUpTest, ACatchUpThatChangedTheIndexIsSavedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    ChangeTheDisk();
    {
        文件变化管理 manager;
        SearchEngine engine(Services("db", manager));
        engine.SetDatabaseLocation();
        engine.WaitForBuild();
        ASSERT_TRUE(engine.IsCaughtUp());
        // What a kill now leaves on the disk.
        fs::create_directories(folder_ + "/killed");
        fs::copy_file(Utf16ToUtf8(Database("db")), Utf16ToUtf8(Database("killed")));
        manager.Stop();
    }
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(Dump(Database("killed")), Dump(Database("fresh")));
}

// Stopped half-way (the program's exit), the changes handed on may be lost with the manager's
// queue: the folders compared are marked unconfirmed, and the next start reads them again.
TEST_F(CatchUpTest, ACatchUpCutShortLeavesTheRestToTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    ChangeTheDisk();
    ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
    for (int folders = 1; folders <= 3; ++folders) {
        文件变化管理 manager;
        manager.Start({Utf8ToUtf16(root_)}, false);
        int asked = 0;
        std::vector<std::u16string> touched;
        CatchUpHooks hooks;
        hooks.stopRequested = [&] { return ++asked > folders; };
        hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
            manager.QueueEvent(action, isDirectory ? 1 : 0, path, u"");
        };
        hooks.touched = [&](const std::u16string& path) { touched.push_back(path); };
        const CatchUpResult result = CatchUpWithDisk({Utf8ToUtf16(root_)}, hooks);
        if (folders == 1) {
            EXPECT_FALSE(result.finished);
        }
        manager.Stop();  // what was not applied yet is dropped
        TableWriteHold hold(FileTable.Lock());
        MarkFoldersUnconfirmed(FileTable.Table(), touched);
    }
    ASSERT_EQ(SaveFileTable(Database("db")), 1);
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    EXPECT_TRUE(caughtUp_);
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));
}

// The folders a catch-up left unread are found under the reader lock and marked later under the
// writer lock: a record that changed in between (gone, or its slot given to another entry) is
// not marked, and a file never takes a folder's mark.
TEST_F(CatchUpTest, FoldersFoundBeforeTheirMarkAreMarkedOnlyWhileStillThere) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    const std::vector<FolderRecordAt> found = FindFolderRecords(
        table, {Utf8ToUtf16(root_ + "/keep"), Utf8ToUtf16(root_ + "/old"),
                Utf8ToUtf16(root_ + "/sub/deep"), Utf8ToUtf16(root_ + "/none")});
    ASSERT_EQ(found.size(), 3u);
    table.SetValue(found[1].id, FileFieldIndex.名称, std::u16string_view(u"other"));
    const int8_t fileType = 0;
    table.SetValue(found[2].id, FileFieldIndex.文件类型, &fileType, sizeof fileType);
    MarkFoldersUnconfirmed(table, found);
    const auto size = [&](int32_t id) { return table.GetInt64(id, FileFieldIndex.文件大小); };
    EXPECT_EQ(size(found[0].id), kUnconfirmedFolderSize);
    EXPECT_EQ(size(found[1].id), kFolderSize);
    EXPECT_EQ(size(found[2].id), kFolderSize);
}

// A database that loads but names an entry wrongly (damaged bytes inside a name): in a folder
// whose time has not changed, the entry the index names is not on the disk. That folder is then
// listed in full, so that the entry it really holds, a folder with all below it or a file, comes
// back into the index rather than being lost with the wrong name.
TEST_F(CatchUpTest, AWronglyNamedEntryOfAnUnchangedFolderIsReadAgain) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    for (const auto& [name, wrong] :
         {std::pair{u"keep", u"k\uffffep"}, std::pair{u"o1.txt", u"o\uffff.txt"}}) {
        ResetFileTable();
        ASSERT_EQ(LoadOrCreateFileTable(Database("fresh"), 0), 1);
        {
            TableWriteHold hold(FileTable.Lock());
            MemTable& table = FileTable.Table();
            for (int32_t id = 0; id < table.SlotCount(); ++id) {
                if (!table.IsLive(id) || table.GetText(id, FileFieldIndex.名称) != name) continue;
                table.SetValue(id, FileFieldIndex.名称, std::u16string_view(wrong));
                const auto hash = static_cast<int32_t>(TextCrc32(wrong));
                table.SetValue(id, FileFieldIndex.名称哈希值, &hash, sizeof hash);
            }
        }
        fs::create_directories(folder_ + "/db");
        ASSERT_EQ(SaveFileTable(Database("db")), 1);
        ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
        EXPECT_TRUE(caughtUp_);
        EXPECT_EQ(Dump(Database("db")), Dump(Database("fresh"))) << Utf16ToUtf8(name);
    }
}

// The last write of the folder at `path`.
struct timespec WriteTimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void SetWriteTime(const std::string& path, struct timespec written) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, written};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Entries changed behind a folder time that reads as before: put back by a tool that keeps
// times (rsync -a, cp -a, tar x, touch -r), or set an hour later in the hour the clocks go back,
// which reads the same in local time. The folder's status-change time, which no one sets back,
// has it read again: the saved database equals a fresh build at once and at every later start.
TEST_F(CatchUpTest, ChangesBehindAFolderTimeThatReadsAsBeforeAreFound) {
    // New York's autumn hour: 01:30 daylight time, and 01:30 standard time an hour later.
    constexpr struct timespec kFirstHalfPastOne = {1730611800, 0};
    constexpr struct timespec kSecondHalfPastOne = {1730615400, 0};
    struct Case {
        const char* name;
        const char* zone;  // the time zone of both runs
        std::optional<struct timespec> before, after;  // the folder's times (default: as it is)
        std::function<void(const std::string& folder)> change;
    };
    const std::vector<Case> cases = {
        {"a file added, the folder's time put back", "UTC", {}, {},
         [](const std::string& f) { Write(f + "/added.txt", "a"); }},
        {"a folder with files added, the time put back", "Europe/Berlin", {}, {},
         [](const std::string& f) { Write(f + "/copied/c/c.txt", "c"); }},
        {"a file removed and another made, the time put back", "UTC", {}, {},
         [](const std::string& f) {
             fs::remove(f + "/k1.txt");
             Write(f + "/restored.txt", "r");
         }},
        {"a file added an hour later in the hour the clocks go back", "America/New_York",
         kFirstHalfPastOne, kSecondHalfPastOne,
         [](const std::string& f) { Write(f + "/in-the-fold.txt", "f"); }},
    };
    SavedEnvironment zone{"TZ"};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TZ", c.zone, 1);
        tzset();
        const std::string keep = root_ + "/keep";
        const std::string db = "db" + std::to_string(++run);
        if (c.before) SetWriteTime(keep, *c.before);
        ASSERT_NO_FATAL_FAILURE(RunEngine(db, true));
        const struct timespec was = WriteTimeOf(keep);
        const struct timespec after = c.after.value_or(was);
        // The folder's time reads as it did: the comparison of last-write times sees nothing.
        ASSERT_EQ(RecordWriteTime(was.tv_sec, static_cast<int32_t>(was.tv_nsec), true),
                  RecordWriteTime(after.tv_sec, static_cast<int32_t>(after.tv_nsec), true));
        c.change(keep);
        SetWriteTime(keep, after);
        ASSERT_NO_FATAL_FAILURE(RunEngine(db, false));
        EXPECT_TRUE(caughtUp_);
        const std::vector<std::string> caughtUp = Dump(Database(db));
        ASSERT_NO_FATAL_FAILURE(RunEngine("fresh" + std::to_string(run), true));
        EXPECT_EQ(caughtUp, Dump(Database("fresh" + std::to_string(run))));
    }
}

// A change of the time zone gives every record another local time: the next start reads every
// folder again, and the files of each go to the manager together (a folder of more than one
// writer hold's worth among them); the saved database then equals a fresh build in the new zone.
TEST_F(CatchUpTest, AChangeOfTheTimeZoneGivesEveryRecordItsNewTime) {
    for (int i = 0; i < 2500; ++i)
        Write(root_ + "/many/f" + std::to_string(i), "");
    SavedEnvironment zone{"TZ"};
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const std::vector<std::string> before = Dump(Database("db"));
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));
    EXPECT_NE(caughtUp, before);
}

// The moment the index last matched the disk decides: a folder whose status changed before it
// is taken from its records, one that changed in that second or later is read again, and such a
// folder found as its records hold it hands nothing on. The database file carries that moment
// as its modification time.
TEST_F(CatchUpTest, TheMomentTheIndexMatchedTheDiskDecidesWhichFoldersAreReadAgain) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const std::string keep = root_ + "/keep";
    const struct timespec was = WriteTimeOf(keep);
    Write(keep + "/added.txt", "a");
    SetWriteTime(keep, was);
    struct stat st {};
    ASSERT_EQ(stat(keep.c_str(), &st), 0);
    ASSERT_EQ(chmod((root_ + "/old").c_str(), 0750), 0);  // a status change alone
    struct stat old {};
    ASSERT_EQ(stat((root_ + "/old").c_str(), &old), 0);
    const int64_t after = int64_t{old.st_ctim.tv_sec} + 1;  // both changes before it
    for (const int64_t matchedAt : {after, int64_t{st.st_ctim.tv_sec}}) {
        std::vector<std::string> handed;
        CatchUpResult result;
        ASSERT_NO_FATAL_FAILURE(CatchUpLoaded("db", handed, result, matchedAt));
        EXPECT_TRUE(result.finished);
        if (matchedAt == after) {
            EXPECT_TRUE(handed.empty());
            EXPECT_EQ(result.foldersListed, 0);
        } else {
            EXPECT_EQ(handed, (std::vector<std::string>{"1 " + keep + "/added.txt", "14 " + keep}));
            EXPECT_GE(result.foldersListed, 2);  // keep and old at least
        }
    }
    // The saved file's time is that moment: not later than the last catch-up's start, which
    // followed every change made before it.
    struct stat database {};
    ASSERT_EQ(stat(Utf16ToUtf8(Database("db")).c_str(), &database), 0);
    EXPECT_LE(database.st_mtim.tv_sec, st.st_ctim.tv_sec);
    ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
    TableReadHold hold(FileTable.Lock());
    EXPECT_TRUE(FileTable.Table().HasFileStamp());
    EXPECT_EQ(FileTable.Table().FileStamp(), database.st_mtim.tv_sec);
}

// A stream of changes that never pauses: while the manager applies one change of `path`, the
// next one is queued, so its queue never runs dry until End. Each takes a while, as on a loaded
// machine with a large index, before it queues the next and is applied.
class EndlessStream final : public 文件变化管理 {
  public:
    explicit EndlessStream(std::u16string path) : path_(std::move(path)) {}
    void Begin() { QueueEvent(kWatchModified, 0, path_, u""); }
    void End() { flowing_.store(false); }
    int64_t Applied() const { return applied_.load(); }
    void ApplyChange(int32_t action, bool isDirectory, const std::u16string& path,
                     const std::u16string& newPath) override {
        if (action == kWatchModified && path == path_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (flowing_.load()) QueueEvent(kWatchModified, 0, path_, u"");
            applied_.fetch_add(1);
        }
        文件变化管理::ApplyChange(action, isDirectory, path, newPath);
    }

  private:
    const std::u16string path_;
    std::atomic<bool> flowing_{true};
    std::atomic<int64_t> applied_{0};
};

// A catch-up waits for its own changes, new folders read, not for those the watch queued after
// them: under a stream that never pauses it still says it has caught up, and saves, while the
// stream goes on; the database it saved is that of a fresh build. Its only change is a new
// folder, which waits in the manager to be read until the next change of another kind: the
// stream's.
TEST_F(CatchUpTest, AStreamOfChangesThatNeverPausesDoesNotHoldUpTheCatchUp) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    Write(root_ + "/newdir/x/y.txt", "y");
    EndlessStream stream(Utf8ToUtf16(root_ + "/mod.txt"));
    EngineServices s = Services("db", stream);
    s.startWatching = [&stream](const std::vector<std::u16string>& roots) {
        stream.Start(roots, false);
        stream.Begin();
    };
    {
        NoticeRecorder notices;
        SearchEngine engine(std::move(s));
        engine.SetDatabaseLocation();
        const bool caughtUp = testing::WaitWhileWorking(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return engine.IsCaughtUp();
            },
            std::chrono::seconds(15), std::chrono::seconds(60));
        const int64_t streamedBefore = stream.Applied();
        // The save came before the word: the file is the catch-up's.
        fs::create_directories(folder_ + "/saved");
        fs::copy_file(Utf16ToUtf8(Database("db")), Utf16ToUtf8(Database("saved")));
        const bool flowing = testing::WaitWhileWorking([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return stream.Applied() > streamedBefore;
        });
        stream.End();
        engine.WaitForBuild();
        EXPECT_TRUE(caughtUp);
        EXPECT_GT(streamedBefore, 0);
        EXPECT_TRUE(flowing);
        EXPECT_EQ(notices.Count(NoticeKind::Hints), 1u);
    }
    const std::vector<std::string> saved = Dump(Database("saved"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(saved, Dump(Database("fresh")));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// The program's exit stops a catch-up that waits for its changes to be applied, and writes the
// table back at once: the folders whose changes were not all applied lose their times in that
// save, and the engine's own end leaves the saved table as it is.
TEST_F(CatchUpTest, TheExitStopsAWaitingCatchUpAndItsSaveIsTheLastChange) {
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    ChangeTheDisk();
    文件变化管理 manager;
    EngineServices s = Services("db", manager);
    std::promise<void> waiting;
    // The changes are never all applied: only the stop ends this wait.
    s.waitChangesApplied = [&waiting](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock hold(lock);
        waiting.set_value();
        never.wait(hold, stop, [] { return false; });
        return false;
    };
    {
        SearchEngine engine(std::move(s));
        engine.SetDatabaseLocation();
        waiting.get_future().wait();
        engine.StopCatchUp();
        EXPECT_FALSE(engine.IsCaughtUp());
        manager.Stop();
        EXPECT_EQ(engine.SaveAtOnce(), 1);
    }
    TableReadHold hold(FileTable.Lock());
    EXPECT_FALSE(FileTable.Table().IsDirty());
}

// Each root keeps its own moment: a root missing at one start (a disk not mounted) keeps the one
// its records last matched the disk at, while the others move on; the next start with it finds
// what changed there behind a folder time put back. A database without the moments of its roots
// (written by a program that kept one for all) takes its file's time for each.
TEST_F(CatchUpTest, ARootMissingAtOneStartKeepsItsOwnMoment) {
    const std::string other = folder_ + "/other";
    Write(other + "/keep/k.txt", "k");
    otherRoots_ = {other};
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const auto momentsOf = [this, &other](const std::string& name) {
        ResetFileTable();
        EXPECT_EQ(LoadOrCreateFileTable(Database(name), 0), 1);
        TableReadHold hold(FileTable.Lock());
        return std::make_pair(RootMatchedMoment(FileTable.Table(), Utf8ToUtf16(root_)),
                              RootMatchedMoment(FileTable.Table(), Utf8ToUtf16(other)));
    };
    const auto built = momentsOf("db");
    ASSERT_TRUE(built.first && built.second);
    EXPECT_EQ(*built.first, *built.second);

    const struct timespec was = WriteTimeOf(other + "/keep");
    Write(other + "/keep/added.txt", "a");
    SetWriteTime(other + "/keep", was);
    // Not mounted: neither listed as a root nor there.
    fs::rename(other, folder_ + "/away");
    otherRoots_.clear();
    // The start without it: a moment later than the build's for root_ alone, which a catch-up
    // gives whatever the clock says by stamping the one it started at.
    {
        ResetFileTable();
        ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
        TableWriteHold hold(FileTable.Lock());
        SetRootMatchedMoments(FileTable.Table(),
                              {{Utf8ToUtf16(root_), int64_t{*built.first - 100}},
                               {Utf8ToUtf16(other), int64_t{*built.second - 100}}});
        ASSERT_EQ(FileTable.Table().SaveFile(Database("db")), 1);
    }
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const auto without = momentsOf("db");
    ASSERT_TRUE(without.first && without.second);
    EXPECT_GE(*without.first, *built.first - 1);
    EXPECT_EQ(*without.second, *built.second - 100);

    fs::rename(folder_ + "/away", other);
    otherRoots_ = {other};
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    bool found = false;
    for (const std::string& line : caughtUp)
        found = found || line.starts_with(other + "/keep/added.txt ");
    EXPECT_TRUE(found);
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));

    // A file that carries no moments: each root takes the file's time.
    ResetFileTable();
    ASSERT_EQ(LoadOrCreateFileTable(Database("db"), 0), 1);
    {
        TableWriteHold hold(FileTable.Lock());
        FileTable.Table().SetFileNote({});
        FileTable.Table().SetFileStamp(12345);
        ASSERT_EQ(FileTable.Table().SaveFile(Database("db")), 1);
    }
    const auto fallback = momentsOf("db");
    EXPECT_EQ(fallback.first, std::optional<int64_t>(12345));
    EXPECT_EQ(fallback.second, std::optional<int64_t>(12345));
}

// File systems of the FAT family give no change time (a folder's ctime is its last-write time,
// put back with it) and ignore letter case (exfat-fuse gives each spelling its own inode, and a
// rename leaves the folder's times): a file added behind a folder time put back, and names whose
// letter case alone changed, while the program was not running, reach the index all the same,
// spelled as on the disk. On an image of each such file system this machine can mount.
class FatFamilyCatchUpTest : public CatchUpTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        CatchUpTest::SetUp();
        image_.emplace(GetParam(), folder_ + "/image", folder_ + "/fat");
        if (!image_->Why().empty()) GTEST_SKIP() << image_->Why();
        root_ = folder_ + "/fat";
    }
    void TearDown() override {
        image_.reset();
        CatchUpTest::TearDown();
    }
    void Remount() { ASSERT_TRUE(image_->Remount()); }

    std::optional<testing::FatImageMount> image_;
};

TEST_P(FatFamilyCatchUpTest, ChangesBehindAPutBackTimeAndCaseOnlyRenamesAreFound) {
    Write(root_ + "/D/keep.txt", "k");
    Write(root_ + "/D/Foo", "f");
    Write(root_ + "/D/SubDir/x", "x");
    Write(root_ + "/E/e.txt", "e");
    // Capitals beyond the Latin, Greek and Cyrillic letters: Armenian, and a Latin digraph.
    for (const char* name : {"/E/\u0531rm", "/E/\u01C4x"})
        Write(root_ + name, "u");
    ASSERT_NO_FATAL_FAILURE(Remount());
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", true));
    const struct timespec was = WriteTimeOf(root_ + "/D");
    Write(root_ + "/D/added.txt", "a");
    fs::rename(root_ + "/D/Foo", root_ + "/D/foo");
    // fusefat renames no folder.
    std::error_code refused;
    fs::rename(root_ + "/D/SubDir", root_ + "/D/subdir", refused);
    const bool folderRenamed = !refused;
    for (const auto& [from, to] : {std::pair{"/E/\u0531rm", "/E/\u0561rm"},
                                   std::pair{"/E/\u01C4x", "/E/\u01C6x"}}) {
        std::error_code ec;  // a file system that cannot spell them refused them at once
        if (fs::exists(root_ + from, ec)) fs::rename(root_ + from, root_ + to, ec);
    }
    SetWriteTime(root_ + "/D", was);
    ASSERT_NO_FATAL_FAILURE(Remount());
    // Against a moment after every change, which a start at least a second later takes.
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/D").c_str(), &st), 0);
    const int64_t after = std::max<int64_t>(st.st_ctim.tv_sec, time(nullptr)) + 1;
    std::vector<std::string> handed;
    CatchUpResult result;
    ASSERT_NO_FATAL_FAILURE(CatchUpLoaded("db", handed, result, after));
    for (const std::string& change :
         {"1 " + root_ + "/D/added.txt", "2 " + root_ + "/D/Foo", "1 " + root_ + "/D/foo"})
        EXPECT_NE(std::find(handed.begin(), handed.end(), change), handed.end()) << change;
    ASSERT_NO_FATAL_FAILURE(RunEngine("db", false));
    const std::vector<std::string> caughtUp = Dump(Database("db"));
    ASSERT_NO_FATAL_FAILURE(RunEngine("fresh", true));
    EXPECT_EQ(caughtUp, Dump(Database("fresh")));
    const auto holds = [&caughtUp](const std::string& path) {
        return std::any_of(caughtUp.begin(), caughtUp.end(), [&path](const std::string& line) {
            return line.starts_with(path + " ");
        });
    };
    EXPECT_TRUE(holds(root_ + "/D/added.txt"));
    EXPECT_TRUE(holds(root_ + "/D/foo"));
    EXPECT_FALSE(holds(root_ + "/D/Foo"));
    EXPECT_EQ(holds(root_ + "/D/subdir/x"), folderRenamed);
    EXPECT_NE(holds(root_ + "/D/SubDir/x"), folderRenamed);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FatFamilyCatchUpTest,
                         ::testing::Values("exfat-fuse", "fusefat", "vfat"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace tolvane
