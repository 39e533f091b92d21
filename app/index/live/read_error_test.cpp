// Read errors are not the end of a folder: a listing cut short (a damaged folder block, no memory
// left) or a folder not opened (no descriptor left) loses nothing the index knew, whoever lists:
// the catch-up, the file-change manager, the build behind the engine. Through the listing seam,
// and on a real damaged block of an ext4 image where the machine lets a test mount one.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/index/build/database_build.h"
#include "app/index/engine_test_util.h"
#include "app/index/live/catch_up.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "app/index/table/file_table_test_util.h"
#include "app/index/table/record_path.h"
#include "platform/folder_stream.h"
#include "platform/message_box.h"
#include "platform/shared_resources_test_util.h"
#include "platform/text_codec.h"
#include "platform/unprivileged_test_util.h"
#include "tabledb/table_file.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace testing_util;

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every listing of the folder at `path` (with or without its final "/") fails with `error`
// once `after` entries were handed out (-1: at its opening); further folders may be added.
class ListingFaults {
  public:
    ListingFaults() = default;
    ~ListingFaults() { SetListingFaultForTests(nullptr); }
    ListingFaults(const ListingFaults&) = delete;
    ListingFaults& operator=(const ListingFaults&) = delete;
    // `times`: how many listings fail before the folder reads as it should; -1, every one.
    void Fail(const std::string& path, int64_t after, int error, int times = -1) {
        faults_[path] = {after, error, std::make_shared<std::atomic<int>>(times)};
        SetListingFaultForTests([faults = faults_](const std::string& p, int64_t read) {
            std::string key = p;
            if (key.size() > 1 && key.back() == '/') key.pop_back();
            const auto it = faults.find(key);
            if (it == faults.end() || it->second.after != read) return 0;
            if (it->second.left->load() == 0) return 0;
            if (it->second.left->load() > 0) it->second.left->fetch_sub(1);
            return it->second.error;
        });
    }

  private:
    struct Fault {
        int64_t after = 0;
        int error = 0;
        std::shared_ptr<std::atomic<int>> left;
    };
    std::map<std::string, Fault> faults_;
};

// A fresh build of the root into the file table.
void BuildIndexOf(const std::string& root) {
    ResetFileTable();
    FileTableRecordSink sink(FileTable);
    IndexBuildOptions options;
    options.isAdministrator = false;
    IndexBuildContext context(std::move(options));
    context.SetFileTable(sink);
    context.SetIndexRoots({Utf8ToUtf16(root)});
    context.IndexDrive(Utf8ToUtf16(root));
}

// A catch-up as the engine makes it: the changes applied by a manager, then the times of the
// roots it listed stored and those of the folders it did not confirm cleared.
CatchUpResult CatchUpWithIndex(const std::string& root) {
    文件变化管理 manager;
    manager.Index().初始化(FileTable);
    CatchUpHooks hooks;
    hooks.apply = [&](int32_t action, bool isDirectory, const std::u16string& path) {
        manager.ApplyChange(action, isDirectory, path, u"");
    };
    const CatchUpResult result = CatchUpWithDisk({Utf8ToUtf16(root)}, hooks);
    TableWriteHold hold(FileTable.Lock());
    SetRootTimes(FileTable.Table(), result.rootTimes);
    MarkFoldersUnconfirmed(FileTable.Table(), result.unreadFolders);
    return result;
}

// What a record holds: its size (a file) or its time (a folder), and whether a folder is marked
// unconfirmed.
struct Held {
    double value = 0;
    bool unconfirmed = false;
    bool operator==(const Held&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Held& h) {
    return os << std::setprecision(17) << h.value << (h.unconfirmed ? " unconfirmed" : "");
}
std::string Text(const Held& h) {
    std::ostringstream out;
    out << h;
    return out.str();
}

// Every record by its path.
std::map<std::string, Held> Records() {
    std::map<std::string, Held> records;
    TableReadHold hold(FileTable.Lock());
    const FileColumns c = ViewFileColumns(FileTable.Table());
    for (int32_t id = 0; id < c.slotCount; ++id) {
        if (!c.IsLive(id)) continue;
        const bool folder = c.Type(id) == kFolderType;
        records[RecordPathUtf8(id)] =
            folder ? Held{c.times.Double(id), c.sizes.Int64(id) == kUnconfirmedFolderSize}
                   : Held{static_cast<double>(c.sizes.Int64(id))};
    }
    return records;
}

class ReadErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSearchState();
        for (int i = 0; i < 20; ++i)
            Write(root_ + "/big/f" + std::to_string(i), "f");
        for (int i = 0; i < 3; ++i)
            Write(root_ + "/small/s" + std::to_string(i), "s");
        Write(root_ + "/sub/deep/d", "d");
        boxes_.SetAnswer(MessageAnswer::No);
    }
    void TearDown() override { ResetSearchState(); }

    void Build() { BuildIndexOf(root_); }
    CatchUpResult CatchUp() { return CatchUpWithIndex(root_); }

    static size_t CountBelow(const std::map<std::string, Held>& records,
                             const std::string& folder) {
        size_t n = 0;
        for (const auto& [path, value] : records)
            n += path.starts_with(folder + "/");
        return n;
    }

    TempFolder own_{"tolvane-readerr"};
    const std::string root_ = own_.path().string() + "/root";
    MessageBoxRecorder boxes_;
};

// A folder whose listing breaks off, and one that cannot be opened for want of descriptors: the
// catch-up removes nothing it did not see go, keeps both folders marked unconfirmed, and the
// next catch-up, once they can be read, brings the index to what a fresh build holds.
TEST_F(ReadErrorTest, ACatchUpKeepsWhatItCouldNotReadAndReadsItAgainLater) {
    Build();
    const std::map<std::string, Held> before = Records();
    // New entries change the folders' times, so both are listed again (set apart from the
    // build's, which the clock's granularity may give them again).
    Write(root_ + "/big/new", "n");
    Write(root_ + "/small/new", "n");
    for (const char* folder : {"/big", "/small"})
        fs::last_write_time(root_ + folder, fs::last_write_time(root_ + folder) + std::chrono::hours(1));
    CatchUpResult result;
    {
        ListingFaults faults;
        faults.Fail(root_ + "/big", 5, EIO);
        faults.Fail(root_ + "/small", -1, EMFILE);
        ::testing::internal::CaptureStderr();
        result = CatchUp();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(root_ + "/big: Input/output error"), std::string::npos) << said;
        EXPECT_NE(said.find(root_ + "/small: Too many open files"), std::string::npos) << said;
    }
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.removed, 0);
    const std::map<std::string, Held> kept = Records();
    for (const auto& [path, value] : before) {
        ASSERT_TRUE(kept.contains(path)) << path;
        if (path != root_ + "/big" && path != root_ + "/small") {
            EXPECT_EQ(kept.at(path), value) << path;
        }
    }
    EXPECT_TRUE(kept.at(root_ + "/big").unconfirmed);
    EXPECT_TRUE(kept.at(root_ + "/small").unconfirmed);

    // Readable again: the next catch-up lists both, as their mark asks.
    result = CatchUp();
    EXPECT_TRUE(result.unreadFolders.empty());
    const std::map<std::string, Held> caughtUp = Records();
    Build();
    EXPECT_EQ(caughtUp, Records());
}

// A folder the start's catch-up could not open for a passing cause (no descriptor left at that
// moment) is read again once the catch-up's changes are applied, while the program runs: the
// index ends as a fresh build, without waiting for the next start.
TEST_F(ReadErrorTest, AFolderTheStartCouldNotReadForAMomentIsReadAgainWhileRunning) {
    const fs::path folder = own_.path() / "db";
    const auto start = [&](文件变化管理& manager, bool rebuild) {
        CommandLineTable.FromCommandLine(rebuild ? u"-newdb=true" : u"");
        EngineServices s;
        s.isAdministrator = [] { return false; };
        s.listRoots = [this] { return std::vector<std::u16string>{Utf8ToUtf16(root_)}; };
        s.databaseFolder = Utf8ToUtf16(folder.string() + "/");
        s.iconFolder = u"/nonexistent/";
        RouteChangesThrough(s, manager);
        auto engine = std::make_unique<SearchEngine>(std::move(s));
        engine->SetDatabaseLocation();
        engine->WaitForBuild();
        CommandLineTable.FromCommandLine(u"");
        return engine;
    };
    {
        文件变化管理 manager;
        start(manager, true);
    }
    // The folder changed while the program was not running: the start lists it.
    Write(root_ + "/small/later", "l");
    const std::string small = root_ + "/small";
    fs::last_write_time(small, fs::last_write_time(small) + std::chrono::hours(1));
    std::map<std::string, Held> live;
    {
        ListingFaults faults;
        faults.Fail(small, -1, EMFILE, 1);
        ::testing::internal::CaptureStderr();
        文件变化管理 manager;
        const std::unique_ptr<SearchEngine> engine = start(manager, false);
        ASSERT_TRUE(testing::WaitWhileWorking([&] { return manager.WaitUntilDrained(200); }));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(small + ": Too many open files"), std::string::npos) << said;
        live = Records();
    }
    Build();
    EXPECT_EQ(live, Records());
}

// A listing cut short that gave one of two hard links: the other is no other spelling of it (that
// only a listing read to its end can tell), so it stays.
TEST_F(ReadErrorTest, ACatchUpCutShortKeepsTheHardLinkItDidNotList) {
    Write(root_ + "/linked/a", "a");
    fs::create_hard_link(root_ + "/linked/a", root_ + "/linked/b");
    Build();
    const std::map<std::string, Held> before = Records();
    const std::string folder = root_ + "/linked";
    fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::hours(1));
    CatchUpResult result;
    {
        ListingFaults faults;
        faults.Fail(folder, 1, EIO);
        ::testing::internal::CaptureStderr();
        result = CatchUp();
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(result.removed, 0);
    const std::map<std::string, Held> kept = Records();
    EXPECT_TRUE(kept.contains(folder + "/a"));
    EXPECT_TRUE(kept.contains(folder + "/b"));
    EXPECT_TRUE(kept.at(folder).unconfirmed);  // read again next time
    EXPECT_EQ(kept.size(), before.size());
}

// Live: a folder that appears (moved in from outside) while its listing fails keeps what was
// read of it, unconfirmed; a comparison with the disk after lost changes removes nothing of a
// folder it could not read in full; a renamed folder whose entries cannot be looked up keeps them.
TEST_F(ReadErrorTest, TheFileChangeManagerKeepsWhatItCouldNotRead) {
    Build();
    for (int i = 0; i < 6; ++i)
        Write(own_.path() / "outside/moved" / ("m" + std::to_string(i)), "m");
    fs::rename(own_.path() / "outside/moved", root_ + "/moved");
    {
        文件变化管理 manager;
        manager.Index().初始化(FileTable);
        ListingFaults faults;
        faults.Fail(root_ + "/moved", 2, EBADMSG);
        ::testing::internal::CaptureStderr();
        manager.ApplyChange(kWatchRenamed, true, u"", Utf8ToUtf16(root_ + "/moved"));
        ::testing::internal::GetCapturedStderr();
    }
    std::map<std::string, Held> records = Records();
    ASSERT_TRUE(records.contains(root_ + "/moved"));
    EXPECT_TRUE(records.at(root_ + "/moved").unconfirmed);
    EXPECT_EQ(CountBelow(records, root_ + "/moved"), 2u);

    // The changes below the root were lost: it is compared with the disk while big breaks off.
    {
        文件变化管理 manager;
        manager.Index().初始化(FileTable);
        ListingFaults faults;
        faults.Fail(root_ + "/big", 3, EIO);
        ::testing::internal::CaptureStderr();
        manager.ApplyChange(kWatchRescan, true, Utf8ToUtf16(root_), u"");
        ::testing::internal::GetCapturedStderr();
    }
    records = Records();
    EXPECT_EQ(CountBelow(records, root_ + "/big"), 20u);
    EXPECT_TRUE(records.at(root_ + "/big").unconfirmed);
    EXPECT_EQ(CountBelow(records, root_ + "/moved"), 6u);  // read in full this time
    EXPECT_FALSE(records.at(root_ + "/moved").unconfirmed);
    EXPECT_FALSE(records.at(root_ + "/small").unconfirmed);

    // A watch's listing of a folder that broke off says so after what it read.
    {
        文件变化管理 manager;
        manager.Index().初始化(FileTable);
        manager.ApplyChange(kWatchUnread, true, Utf8ToUtf16(root_ + "/small"), u"");
    }
    records = Records();
    EXPECT_TRUE(records.at(root_ + "/small").unconfirmed);
    EXPECT_EQ(CountBelow(records, root_ + "/small"), 3u);
}

// Runs `check` in a child process as the ordinary user (nobody) with the supplementary groups
// `groups` only, and returns its text; "<failed>" when the child did not finish normally.
std::string RunAsNobody(const std::vector<gid_t>& groups,
                        const std::function<std::string()>& check) {
    return testing::RunUnprivileged(check, groups);
}

// What differs between two sets of records, as text ("" when they agree).
std::string Difference(const std::map<std::string, Held>& got,
                       const std::map<std::string, Held>& fresh) {
    std::ostringstream out;
    for (const auto& [path, h] : fresh) {
        const auto it = got.find(path);
        if (it == got.end()) {
            out << "missing " << path << "\n";
        } else if (!(it->second == h)) {
            out << "differs " << path << ": " << it->second << ", a build: " << h << "\n";
        }
    }
    for (const auto& [path, h] : got) {
        if (!fresh.contains(path)) out << "ghost " << path << " " << h << "\n";
    }
    return out.str();
}

// Folders the user may not read, each with its own time (its lookup in its parent works, as
// `find` shows): a build, the live path and a catch-up give each its time and mark it
// unconfirmed; the mark outlasts a save and a load; once readable (by a change of rights, or by a
// group the user joins, which changes nothing on the disk) the next catch-up lists it, and the
// index then holds what a fresh build holds. A folder stored as a database written before the
// mark stores it (time 0) is listed all the same.
TEST_F(ReadErrorTest, FoldersTheUserCannotReadKeepTheirTimeUntilReadable) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user, with chosen groups, needs root";
    if (const std::string why = testing::InotifyShortfallOf(true, 64); !why.empty())
        GTEST_SKIP() << why;
    constexpr gid_t kGroup = 4242;
    enum Later { kByRights, kByGroup, kNever };
    struct Case {
        const char* name;    // a folder of the root, holding one file
        mode_t mode;         // its rights while the user may not read it
        Later later;         // how it becomes readable: a change of rights, joining kGroup (the
                             // folder's group; its owner root), or not at all
        bool empty = false;  // holding nothing: nothing to look up, so read in full whatever
                             // its search right
    };
    const Case cases[] = {
        {"locked", 0000, kByRights},  // not listed at all
        {"blind", 0644, kByRights},   // listed, its entries not looked up
        {"grouped", 0770, kByGroup},  // the group's only
        {"old", 0000, kByRights},     // as a database written before the mark stores it
        {"dim", 0644, kNever},        // gets new entries it cannot look up, live and stopped
        {"bare", 0644, kNever, true},  // its time set live
    };
    const std::string db = own_.path().string() + "/db/lunq_1.0.db";
    fs::create_directories(own_.path() / "db");
    for (const Case& c : cases) {
        if (c.empty) {
            fs::create_directories(root_ + "/" + c.name);
        } else {
            Write(root_ + "/" + c.name + "/inside.txt", "i");
        }
    }
    fs::permissions(own_.path(), fs::perms::all);
    ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(own_.path().string()));
    for (const Case& c : cases) {
        const std::string folder = root_ + "/" + c.name;
        if (c.later == kByGroup) {
            ASSERT_EQ(lchown(folder.c_str(), 0, kGroup), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    }
    // The folder's time as the user sees it, and each case's folder as the records hold it.
    const auto ownTime = [](const std::string& path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return -1.0;
        return RecordWriteTime(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec), true);
    };
    const auto checkCases = [&](const char* when, bool readable) {
        std::ostringstream out;
        const std::map<std::string, Held> records = Records();
        for (const Case& c : cases) {
            const std::string folder = root_ + "/" + c.name;
            const auto it = records.find(folder);
            const bool read = readable && c.later != kNever;
            const Held wanted{ownTime(folder), !read && !c.empty};
            if (it == records.end() || !(it->second == wanted))
                out << when << ": " << c.name << " "
                    << (it == records.end() ? "missing" : Text(it->second)) << ", wanted " << wanted
                    << "\n";
            if (read && !records.contains(folder + "/inside.txt"))
                out << when << ": " << c.name << "/inside.txt missing\n";
        }
        return out.str();
    };

    // While the user may not read them: the build, then live changes (a folder's time set, a
    // new folder made unreadable, an entry made where it cannot be looked up), then a save, with
    // "old" stored the way it used to be.
    const std::string unreadable = RunAsNobody({}, [&]() -> std::string {
        MessageBoxRecorder boxes;
        ::testing::internal::CaptureStderr();
        BuildIndexOf(root_);
        std::string said = checkCases("build", false);
        {
            文件变化管理 manager;
            if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";
            const auto past = fs::file_time_type::clock::now() - std::chrono::hours(30);
            fs::last_write_time(root_ + "/locked", past);
            fs::last_write_time(root_ + "/bare", past);
            fs::create_directories(root_ + "/later/inner");
            fs::permissions(root_ + "/later", fs::perms::none);
            Write(root_ + "/zz-mark", "m");
            const bool applied = testing::WaitWhileWorking([&] {
                manager.WaitUntilDrained(200);
                const std::map<std::string, Held> now = Records();
                return now.contains(root_ + "/zz-mark") && now.contains(root_ + "/later") &&
                       now.at(root_ + "/locked").value == ownTime(root_ + "/locked") &&
                       now.at(root_ + "/bare").value == ownTime(root_ + "/bare");
            });
            if (!applied) return said + "the live changes were never applied\n";
            manager.Stop();
        }
        {
            // Its addition applied once the folder cannot be searched again.
            fs::permissions(root_ + "/dim", fs::perms::owner_all);
            Write(root_ + "/dim/live.txt", "l");
            fs::permissions(root_ + "/dim", fs::perms::owner_read | fs::perms::owner_write);
            文件变化管理 manager;
            manager.Index().初始化(FileTable);
            manager.ApplyChange(kWatchAdded, false, Utf8ToUtf16(root_ + "/dim/live.txt"), u"");
            // One seen before its folder was locked, applied after: a build records nothing
            // inside a folder it cannot list.
            manager.ApplyChange(kWatchAdded, true, Utf8ToUtf16(root_ + "/later/inner"), u"");
        }
        said += checkCases("live", false);
        const std::map<std::string, Held> live = Records();
        {
            TableWriteHold hold(FileTable.Lock());
            MemTable& table = FileTable.Table();
            for (int32_t id = 0; id < table.SlotCount(); ++id) {
                if (!table.IsLive(id) || RecordPathUtf8(id) != root_ + "/old") continue;
                const double zero = 0;
                table.SetValue(id, FileFieldIndex.修改时间, &zero, sizeof zero);
                MarkFolderUnconfirmed(table, id, false);
            }
        }
        if (SaveFileTable(Utf8ToUtf16(db)) != 1) return said + "not saved\n";
        BuildIndexOf(root_);
        ::testing::internal::GetCapturedStderr();
        return said + Difference(live, Records());
    });
    EXPECT_EQ(unreadable, "");

    // Readable now, by a change of rights or by the user's new group; while stopped, "dim" got
    // an entry more.
    for (const Case& c : cases) {
        if (c.later == kByRights) fs::permissions(root_ + "/" + c.name, fs::perms::owner_all);
    }
    Write(root_ + "/dim/stopped.txt", "s");
    const std::string readable = RunAsNobody({kGroup}, [&]() -> std::string {
        MessageBoxRecorder boxes;
        ResetFileTable();
        if (LoadOrCreateFileTable(Utf8ToUtf16(db), 0) != 1) return "not loaded\n";
        ::testing::internal::CaptureStderr();  // "later" is still denied
        std::string said;
        const std::map<std::string, Held> loaded = Records();
        for (const Case& c : cases) {
            const Held& h = loaded.at(root_ + "/" + c.name);
            const bool wrong = std::string(c.name) == "old" ? h.value != 0
                               : c.empty                    ? h.unconfirmed || h.value == 0
                                                            : !h.unconfirmed || h.value == 0;
            if (wrong)
                said += std::string("loaded: ") + c.name + " " + Text(h) + "\n";
        }
        CatchUp();
        said += checkCases("catch-up", true);
        const std::map<std::string, Held> caughtUp = Records();
        BuildIndexOf(root_);
        ::testing::internal::GetCapturedStderr();
        return said + Difference(caughtUp, Records());
    });
    EXPECT_EQ(readable, "");
}

// A folder marked because what it holds was not read keeps its mark while the program runs until
// a listing reads it in full, as a build would: emptied (by someone with the right to, here
// root) while the user may not search it, given its search right, or merely touched after a
// listing cut short by a read error; one whose listing keeps failing stays marked, emptied or
// not. Each ends as a fresh build has it.
TEST_F(ReadErrorTest, AMarkedFolderIsConfirmedOnlyOnceReadInFull) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    if (const std::string why = testing::InotifyShortfallOf(true, 64); !why.empty())
        GTEST_SKIP() << why;
    const std::string emptied = root_ + "/emptied", opened = root_ + "/opened",
                      cut = root_ + "/cut", broken = root_ + "/broken";
    Write(broken + "/gone.txt", "g");
    Write(emptied + "/inside.txt", "i");
    Write(opened + "/inside.txt", "i");
    for (const char* name : {"a", "b", "c"})
        Write(cut + "/" + name, name);
    fs::permissions(own_.path(), fs::perms::all);
    ASSERT_TRUE(testing::GiveTreeToUnprivilegedUser(own_.path().string()));
    for (const std::string& folder : {emptied, opened})
        ASSERT_EQ(chmod(folder.c_str(), 0644), 0);
    // Root empties its folder once the user's watch is on (a byte on the pipe); nothing is
    // removed if the pipe closes first.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t remover = fork();
    ASSERT_NE(remover, -1);
    if (remover == 0) {
        close(go[1]);
        char byte = 0;
        const bool told = read(go[0], &byte, 1) == 1;
        _exit(told && unlink((emptied + "/inside.txt").c_str()) != 0 ? 1 : 0);
    }
    close(go[0]);
    const std::string difference = RunAsNobody({}, [&]() -> std::string {
        MessageBoxRecorder boxes;
        ::testing::internal::CaptureStderr();
        // Every listing of "broken" fails before its first entry: emptied, it does not read as
        // empty, and keeps its mark as a build gives it.
        ListingFaults faults;
        faults.Fail(cut, 1, EIO, 1);
        faults.Fail(broken, 0, EIO);
        BuildIndexOf(root_);
        for (const std::string& folder : {emptied, opened, cut, broken}) {
            if (!Records().at(folder).unconfirmed) return "the build did not mark " + folder;
        }
        {
            文件变化管理 manager;
            if (manager.Start({Utf8ToUtf16(root_)}) != 1) return "the watcher did not start";
            if (write(go[1], "x", 1) != 1) return "the remover was not told";
            fs::permissions(opened, fs::perms::owner_all);
            fs::last_write_time(cut, fs::last_write_time(cut) - std::chrono::hours(1));
            fs::remove(broken + "/gone.txt");
            Write(root_ + "/zz-mark", "m");
            const bool applied = testing::WaitWhileWorking([&] {
                manager.WaitUntilDrained(200);
                const std::map<std::string, Held> now = Records();
                return !now.contains(emptied + "/inside.txt") && now.contains(root_ + "/zz-mark");
            });
            if (!applied) return "the changes were never applied";
            manager.Stop();
        }
        const std::map<std::string, Held> live = Records();
        BuildIndexOf(root_);
        ::testing::internal::GetCapturedStderr();
        return Difference(live, Records());
    });
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(remover, &status, 0), remover);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(difference, "");
}

// A lookup that fails for a cause other than the entry's absence says nothing of it.
class FailingLookups final : public 文件变化管理 {
  public:
    explicit FailingLookups(std::u16string path) : path_(std::move(path)) {}
    bool LookUpEntry(const std::u16string& path, int64_t* size, double* written,
                     bool* isDirectory) override {
        if (path == path_) {
            errno = EIO;
            return false;
        }
        return 文件变化管理::LookUpEntry(path, size, written, isDirectory);
    }

  private:
    std::u16string path_;
};

TEST_F(ReadErrorTest, ARenamedFolderKeepsTheEntriesItsLookupsCouldNotReach) {
    Build();
    fs::rename(root_ + "/small", root_ + "/renamed");
    {
        FailingLookups manager(Utf8ToUtf16(root_ + "/renamed/s1"));
        manager.Index().初始化(FileTable);
        ::testing::internal::CaptureStderr();
        manager.ApplyChange(kWatchRenamed, true, Utf8ToUtf16(root_ + "/small"),
                            Utf8ToUtf16(root_ + "/renamed"));
        ::testing::internal::GetCapturedStderr();
    }
    const std::map<std::string, Held> records = Records();
    EXPECT_EQ(CountBelow(records, root_ + "/renamed"), 3u);
    EXPECT_TRUE(records.contains(root_ + "/renamed/s1"));
}

// The engine's build: one whose root could not be opened for want of descriptors says so in
// place of "done", and leaves the fuller index saved before as it was, without a file of its
// own left beside it.
TEST_F(ReadErrorTest, ABuildThatCouldNotReadItsRootNeverReplacesTheSavedIndex) {
    const fs::path folder = own_.path() / "db";
    const std::u16string database = Utf8ToUtf16((folder / "lunq_1.0.db").string());
    const auto run = [&](bool withFault, int& built, int& incomplete) {
        CommandLineTable.FromCommandLine(u"-newdb=true");
        ListingFaults faults;
        if (withFault) faults.Fail(root_, -1, EMFILE);
        EngineServices s;
        s.isAdministrator = [] { return false; };
        s.listRoots = [this] { return std::vector<std::u16string>{Utf8ToUtf16(root_)}; };
        s.databaseFolder = Utf8ToUtf16(folder.string() + "/");
        s.iconFolder = u"/nonexistent/";
        s.startWatching = [](const std::vector<std::u16string>&) {};
        s.stopWatching = [] {};
        s.applyChange = [](int32_t, bool, const std::u16string&) {};
        s.waitChangesApplied = [](std::stop_token) { return true; };
        SearchEngine engine(std::move(s));
        engine.IndexBuilt.Bind([&](const Stopwatch&) { return ++built, 0; });
        engine.IndexIncomplete.Bind([&](const Stopwatch&, int64_t folders, std::u16string_view) {
            EXPECT_EQ(folders, 1);
            return ++incomplete, 0;
        });
        ::testing::internal::CaptureStderr();
        engine.SetDatabaseLocation();
        engine.WaitForBuild();
        ::testing::internal::GetCapturedStderr();
        CommandLineTable.FromCommandLine(u"");
    };
    int built = 0, incomplete = 0;
    run(false, built, incomplete);
    EXPECT_EQ(built, 1);
    const int64_t saved = TableFileSlotCount(database);
    ASSERT_GT(saved, 20);
    run(true, built, incomplete);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(incomplete, 1);
    EXPECT_EQ(TableFileSlotCount(database), saved);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "lunq_1.0.db");
}

// A real damaged folder block: an ext4 image with checksummed metadata, indexed whole, then a few
// bytes of one block of each of two folders changed (one of many blocks, which the file system's
// listing passes over without a word, whose names' lookups fail; one of a single block, whose
// listing fails). The catch-up removes nothing and keeps both unconfirmed; a build gives the one
// it could tell the mark.
class DamagedExt4Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
        for (const char* tool : {"mkfs.ext4", "debugfs", "mount", "umount"}) {
            if (Run(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << tool << " is not installed";
        }
        ResetSearchState();
        const fs::path source = own_.path() / "source";
        for (int i = 0; i < 1000; ++i)
            Write(source / "big" / ("file-with-a-longish-name-" + std::to_string(i)), "b");
        for (int i = 0; i < 51; ++i)
            Write(source / "small" / ("s" + std::to_string(i)), "s");
        Write(source / "other/o", "o");
        ASSERT_EQ(Run("mkfs.ext4 -q -F -b 4096 -O metadata_csum -d " + source.string() + " " +
                      image_ + " 16M >/dev/null"),
                  0);
        fs::create_directories(mount_);
        if (!Mount()) GTEST_SKIP() << "no loop device can be had here";
    }
    void TearDown() override {
        if (mounted_) Run("umount " + mount_);
        ResetSearchState();
    }

    static int Run(const std::string& command) { return std::system(command.c_str()); }
    bool Mount() {
        mounted_ = Run("mount -o loop,errors=continue " + image_ + " " + mount_ + " 2>/dev/null") == 0;
        return mounted_;
    }
    void Unmount() {
        if (mounted_ && Run("umount " + mount_) == 0) mounted_ = false;
    }

    // Changes a few bytes in the middle of one block of the folder (the last debugfs names).
    void Damage(const std::string& folder) {
        const std::string blocks = own_.path() / "blocks";
        ASSERT_EQ(Run("debugfs -R 'blocks /" + folder + "' " + image_ + " 2>/dev/null > " + blocks),
                  0);
        std::ifstream in(blocks);
        std::vector<long> numbers;
        for (long b; in >> b;)
            numbers.push_back(b);
        ASSERT_FALSE(numbers.empty());
        const long block = numbers.back();
        std::fstream image(image_, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(block * 4096 + 2000);
        image.write("\xde\xad\xbe\xef", 4);
    }

    TempFolder own_{"tolvane-ext4"};
    const std::string image_ = (own_.path() / "image").string();
    const std::string mount_ = (own_.path() / "mount").string();
    bool mounted_ = false;
};

TEST_F(DamagedExt4Test, ADamagedFolderBlockLosesNoRecordAndStaysUnconfirmed) {
    BuildIndexOf(mount_);
    const std::map<std::string, Held> whole = Records();
    // The root, lost+found, the three folders and their files.
    ASSERT_EQ(whole.size(), 1u + 4u + 1000u + 51u + 1u);
    Unmount();
    ASSERT_NO_FATAL_FAILURE(Damage("big"));
    ASSERT_NO_FATAL_FAILURE(Damage("small"));
    ASSERT_TRUE(Mount());

    ::testing::internal::CaptureStderr();
    const CatchUpResult result = CatchUpWithIndex(mount_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.removed, 0);
    const std::map<std::string, Held> kept = Records();
    for (const auto& [path, time] : whole)
        EXPECT_TRUE(kept.contains(path)) << path;
    for (const char* folder : {"/big", "/small"}) {
        EXPECT_TRUE(kept.at(mount_ + folder).unconfirmed) << folder;
        EXPECT_NE(said.find("could not read the folder " + mount_ + folder), std::string::npos)
            << said;
    }
    EXPECT_FALSE(kept.at(mount_ + "/other").unconfirmed);

    // A build of the damaged disk: what could be read, the folder whose listing failed
    // unconfirmed. (A block of a folder of many blocks is passed over by the file system
    // without a word: a build, which knows no names to look up, cannot tell.)
    ::testing::internal::CaptureStderr();
    BuildIndexOf(mount_);
    ::testing::internal::GetCapturedStderr();
    const std::map<std::string, Held> built = Records();
    EXPECT_TRUE(built.at(mount_ + "/small").unconfirmed);
    EXPECT_FALSE(built.at(mount_ + "/other").unconfirmed);
}

}  // namespace
}  // namespace tolvane
