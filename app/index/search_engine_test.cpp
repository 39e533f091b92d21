#include "app/index/search_engine.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/core/notice_channel.h"
#include "app/core/settings.h"
#include "app/index/build/database_build.h"
#include "app/index/engine_test_util.h"
#include "app/index/query/parallel_scan.h"
#include "app/results/result_list.h"
#include "platform/shared_resources_test_util.h"
#include "platform/unprivileged_test_util.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tabledb/table_file.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

using namespace testing_util;
namespace fs = std::filesystem;

class NoSearchIcons final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

// What the engine did besides its search events.
struct Calls {
    std::mutex lock;
    std::vector<std::u16string> indexing;
    int built = 0;
    std::vector<int32_t> counts;
    std::vector<std::pair<std::u16string, std::u16string>> restarts;
    std::vector<int> exits;
    std::vector<std::vector<std::u16string>> watched;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSearchState();
        CommandLineTable.FromCommandLine(u"");
        fs::create_directories(folder_ + "/root/sub");
        std::ofstream(folder_ + "/root/one.txt") << "1";
        std::ofstream(folder_ + "/root/sub/two.txt") << "22";
        root_ = Utf8ToUtf16(folder_ + "/root");
    }
    void TearDown() override {
        Stop();
        ResetSearchState();
        CommandLineTable.FromCommandLine(u"");
    }

    EngineServices Services(int32_t restartResult = 0) {
        EngineServices s;
        s.isAdministrator = [] { return false; };
        s.canRestartElevated = [] { return true; };
        s.restartElevated = [this, restartResult](std::u16string_view program,
                                                  std::u16string_view switches) {
            std::lock_guard hold(calls_.lock);
            calls_.restarts.emplace_back(program, switches);
            return restartResult;
        };
        s.exitProcess = [this](int code) {
            std::lock_guard hold(calls_.lock);
            calls_.exits.push_back(code);
        };
        s.listRoots = [this] { return std::vector<std::u16string>{root_}; };
        s.databaseFolder = Utf8ToUtf16(folder_ + "/db/");
        s.iconFolder = u"/nonexistent/";
        s.startWatching = [this](const std::vector<std::u16string>& roots) {
            std::lock_guard hold(calls_.lock);
            calls_.watched.push_back(roots);
        };
        s.iconProvider = std::make_shared<NoSearchIcons>();
        return s;
    }

    void Stop() {
        log_.reset();
        engine_.reset();
    }

    // Makes the engine with its events recorded, starts it and waits for the build thread.
    void Run(EngineServices services) {
        engine_ = std::make_unique<SearchEngine>(std::move(services));
        log_ = std::make_unique<SearchLog>(*engine_);
        engine_->RecordCount.Bind([this](int32_t count) {
            std::lock_guard hold(calls_.lock);
            calls_.counts.push_back(count);
            return 0;
        });
        engine_->DriveIndexing.Bind([this](std::u16string_view root) {
            std::lock_guard hold(calls_.lock);
            calls_.indexing.emplace_back(root);
            return 0;
        });
        engine_->IndexBuilt.Bind([this](const Stopwatch&) {
            std::lock_guard hold(calls_.lock);
            ++calls_.built;
            return 0;
        });
        engine_->SetDatabaseLocation();
        engine_->WaitForBuild();
    }

    // A database file of three records: "a", "b", "c".
    void WriteDatabase() {
        ResetFileTable();
        AddFileRecord(u"a", -1, kFolderType);
        AddFileRecord(u"b", 0, 0);
        AddFileRecord(u"c", 0, 0);
        fs::create_directories(folder_ + "/db");
        ASSERT_EQ(SaveFileTable(Utf8ToUtf16(folder_ + "/db/lunq_1.0.db")), 1);
        ResetFileTable();
    }

    TempFolder own_{"tolvane-engine"};
    const std::string folder_ = own_.path().string();
    std::u16string root_;
    Calls calls_;
    std::unique_ptr<SearchEngine> engine_;
    std::unique_ptr<SearchLog> log_;
    MessageBoxRecorder boxes_;
};

TEST_F(EngineTest, LoadedDatabaseIsListedAndWatchedWithoutBuilding) {
    WriteDatabase();
    Run(Services());
    EXPECT_EQ(engine_->DatabasePath(), Utf8ToUtf16(folder_ + "/db/lunq_1.0.db"));
    EXPECT_EQ(calls_.counts, (std::vector<int32_t>{3}));
    EXPECT_TRUE(calls_.indexing.empty());
    EXPECT_EQ(calls_.built, 0);
    ASSERT_EQ(log_->finished().size(), 1u);
    EXPECT_EQ(log_->last().ids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(log_->last().serial, QuerySerial.load());
    EXPECT_EQ(calls_.watched, (std::vector<std::vector<std::u16string>>{{root_}}));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// A save that cannot be written (a full disk; here the database's folder made a file) names the
// system's cause, says so once in the window, and never replaces the file with less. The index
// stays changed and bound to its file, also when the failed save was the first of a new index:
// once the cause is gone, the next save (at the latest the exit's) writes it.
TEST_F(EngineTest, ASaveThatFailsSaysWhyAndTheNextSaveWritesTheIndex) {
    const std::string db = folder_ + "/db";
    EngineServices services = Services();
    services.indexDrive = [&](IndexBuildContext& context, std::u16string_view root) {
        context.IndexDrive(root);
        fs::rename(db, folder_ + "/kept");
        std::ofstream(db) << "not a folder";
    };
    NoticeRecorder notices;
    ::testing::internal::CaptureStderr();
    Run(std::move(services));
    EXPECT_EQ(engine_->SaveAtOnce(), 0) << "the cause is still there";
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "could not write the index to " + db + "/lunq_1.0.db: " +
                             std::strerror(ENOTDIR);
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_NE(said.find(line, said.find(line) + 1), std::string::npos) << "said at each save";
    size_t popups = 0;
    for (const auto& notice : notices.Notices()) {
        popups += notice.kind == NoticeKind::Popup && notice.payload &&
                  notice.payload->GetText(u"内容").starts_with(Utf8ToUtf16(std::strerror(ENOTDIR))) &&
                  !notice.payload->GetBool(u"自动关闭");
    }
    EXPECT_EQ(popups, 1u) << "said once in the window, until the user closes it";
    {
        TableReadHold hold(FileTable.Lock());
        EXPECT_TRUE(FileTable.Table().IsDirty());
    }

    fs::remove(db);
    fs::rename(folder_ + "/kept", db);
    EXPECT_EQ(engine_->SaveAtOnce(), 1);
    Stop();
    ResetFileTable();
    EXPECT_EQ(LoadOrCreateFileTable(Utf8ToUtf16(db + "/lunq_1.0.db"), 0), 1);
    EXPECT_EQ(GetRecordCount(), 4) << "the root, one.txt, sub, sub/two.txt";
}

// Whether a live record of FileTable has the name.
bool HasRecordNamed(std::u16string_view name) {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        if (table.IsLive(id) && table.GetText(id, FileFieldIndex.名称) == name) return true;
    }
    return false;
}

// With no way to watch for changes (every inotify instance of the user taken), the engine says
// so once, with the system's reason, and compares the index with the disk again and again
// instead: changes made while it runs are found.
TEST_F(EngineTest, WithoutAWatchRepeatedCatchUpsKeepTheIndexRight) {
    NoticeRecorder notices;
    EngineServices services = Services();
    services.startWatching = nullptr;  // the engine's own manager, which cannot watch
    services.watchBackend = [](const std::vector<std::string>&) { return nullptr; };
    services.unwatchedCatchUpPause = std::chrono::milliseconds(20);
    services.unwatchedCatchUpRest = 1;  // a loaded machine's slow catch-up must not pause for long
    Run(std::move(services));
    const auto catchUps = [&](int64_t count) {
        return testing::WaitWhileWorking([&] {
            if (engine_->CatchUpsDone() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        });
    };
    // Each round's changes are in the index after two more catch-ups: one may have passed the
    // folder before the change.
    for (const std::string name : {"made.txt", "again.txt"}) {
        SCOPED_TRACE(name);
        std::ofstream(folder_ + "/root/sub/" + name) << "x";
        fs::remove_all(folder_ + "/root/one.txt");
        ASSERT_TRUE(catchUps(engine_->CatchUpsDone() + 2));
        EXPECT_TRUE(HasRecordNamed(Utf8ToUtf16(name)));
        EXPECT_FALSE(HasRecordNamed(u"one.txt"));
        std::ofstream(folder_ + "/root/one.txt") << "back";
        ASSERT_TRUE(catchUps(engine_->CatchUpsDone() + 2));
        EXPECT_TRUE(HasRecordNamed(u"one.txt"));
    }
    const std::vector<NoticeRecorder::Notice> said = notices.Notices();
    const auto popups = std::count_if(said.begin(), said.end(), [](const auto& n) {
        return n.kind == NoticeKind::Popup;
    });
    ASSERT_EQ(popups, 1);
    for (const NoticeRecorder::Notice& n : said) {
        if (n.kind != NoticeKind::Popup) continue;
        EXPECT_NE(n.payload->GetText(u"内容").find(u"no change notification"), std::u16string::npos);
        EXPECT_FALSE(n.payload->GetBool(u"自动关闭")) << "stays until read";
    }
}

TEST_F(EngineTest, TextTypedBeforeTheListingGetsItsMatchesNotEveryRecord) {
    WriteDatabase();
    SetQueryText(u"c");
    Run(Services());
    // The query thread may also answer, before or after the load; no answer lists everything.
    bool matched = false;
    for (const auto& finished : log_->finished()) {
        EXPECT_EQ(finished.text, u"c");
        EXPECT_LE(finished.ids.size(), 1u);
        matched = matched || finished.ids == std::vector<int32_t>{2};
    }
    EXPECT_TRUE(matched);
}

// A list of ids large enough for the pool of result lists to keep, handed to it.
void HandBackALargeList() {
    std::vector<int32_t> list;
    list.reserve(BufferPool<int32_t>::kSmallest);
    ResultIdBuffers().Recycle(list);
}

// Waits (up to 20 s) until the pool of result lists keeps nothing; false if it still does.
bool PoolEmpties() {
    for (int i = 0; i < 2000 && ResultIdBuffers().Holds(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !ResultIdBuffers().Holds();
}

// The result lists kept for the next answer do not stay with an idle program: the start lets go
// of those its listings replaced, and the query thread of those handed back during a search or
// by a column choice, once no search followed for a while.
TEST_F(EngineTest, KeptResultListsGoOnceSearchesStop) {
    WriteDatabase();
    EngineServices services = Services();
    services.spareListsKeptFor = std::chrono::milliseconds(0);
    HandBackALargeList();
    ASSERT_TRUE(ResultIdBuffers().Holds());
    Run(std::move(services));
    EXPECT_FALSE(ResultIdBuffers().Holds());

    engine_->SearchStarted.Bind([](int32_t, std::u16string_view) {
        HandBackALargeList();
        return 0;
    });
    SetQueryText(u"a");
    ASSERT_TRUE(log_->WaitForFinished(2));
    EXPECT_TRUE(PoolEmpties());

    SetQueryText(u"");
    ASSERT_TRUE(log_->WaitForFinished(3));
    ASSERT_TRUE(PoolEmpties());
    HandBackALargeList();
    engine_->SetSortOrder(u"名称", 1, 0);
    EXPECT_TRUE(PoolEmpties());
    ResultIdBuffers().Clear();
}

TEST_F(EngineTest, NewDatabaseSwitchRebuildsFromTheRootsAndSaves) {
    WriteDatabase();
    CommandLineTable.FromCommandLine(u"-newdb=true");
    boxes_.SetAnswer(MessageAnswer::No);
    Run(Services());
    EXPECT_EQ(calls_.indexing, (std::vector<std::u16string>{root_}));
    EXPECT_EQ(calls_.built, 1);
    // The root, one.txt, sub, sub/two.txt.
    EXPECT_EQ(calls_.counts, (std::vector<int32_t>{4}));
    // Rights would gain nothing here (no NTFS root, every folder read): nobody is asked.
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(calls_.restarts.empty());
    EXPECT_EQ(log_->last().ids.size(), 4u);
    // The saved file loads with the rebuilt records.
    ResetFileTable();
    EXPECT_EQ(LoadOrCreateFileTable(engine_->DatabasePath(), 0), 1);
    EXPECT_EQ(GetRecordCount(), 4);
}

// A database that fails its load is kept beside the rebuilt one (one such file is kept); one
// that another process holds is neither read nor written.
TEST_F(EngineTest, AFailedLoadNeverDestroysTheDatabaseFile) {
    const int64_t wait = LoadLockWait();
    SetLoadLockWait(100);
    const std::string db = folder_ + "/db/lunq_1.0.db";
    fs::create_directories(folder_ + "/db");
    boxes_.SetAnswer(MessageAnswer::No);
    for (const char* damaged : {"damaged once", "damaged twice"}) {
        std::ofstream(db, std::ios::binary) << damaged;
        Run(Services());
        Stop();
        EXPECT_EQ(calls_.built, 1);
        calls_.built = 0;
        std::ifstream kept(db + ".damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
        ResetFileTable();
        EXPECT_EQ(LoadOrCreateFileTable(Utf8ToUtf16(db), 0), 1) << "the new database loads";
        EXPECT_EQ(GetRecordCount(), 4);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/db"), {}), 2);

    WriteDatabase();
    std::ifstream in(db, std::ios::binary);
    const std::string good(std::istreambuf_iterator<char>(in), {});
    const int holder = open(db.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    boxes_.Clear();
    Run(Services());
    close(holder);
    EXPECT_EQ(calls_.built, 1) << "the index is built in memory";
    EXPECT_EQ(calls_.counts.back(), 4);
    EXPECT_TRUE(FileTable.Table().Path().empty()) << "and not bound to the file for the exit";
    ASSERT_GE(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Requests()[0].text.find(u"另一个进程"), std::u16string::npos);
    std::ifstream after(db, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), good);
    SetLoadLockWait(wait);
}

// Damage the reader could still walk (records the slot count no longer covers, records outside
// the tree of a root) is damage all the same: the file is kept aside, the index rebuilt, and the
// user told once by a popup that takes no keyboard.
TEST_F(EngineTest, ADatabaseThatReadsWithoutAddingUpIsKeptAsideAndRebuilt) {
    const std::string db = folder_ + "/db/lunq_1.0.db";
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"a slot count of 2 before 3 records",
         [&] {
             WriteDatabase();
             std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
             const std::string bytes(std::istreambuf_iterator<char>(file), {});
             // The data section's count is the last int32 before the first slot byte, whose
             // record begins with the UTF-16 name "a".
             const size_t first = bytes.find(std::string("\x01" "a\0\0\0", 5));
             ASSERT_NE(first, std::string::npos);
             file.seekp(long(first) - 4);
             const int32_t two = 2;
             file.write(reinterpret_cast<const char*>(&two), 4);
         }},
        {"a record whose folder is a file",
         [&] {
             ResetFileTable();
             AddFileRecord(u"a", -1, kFolderType);
             AddFileRecord(u"b", 0, 0);
             AddFileRecord(u"c", 1, 0);
             fs::create_directories(folder_ + "/db");
             ASSERT_EQ(SaveFileTable(Utf8ToUtf16(db)), 1);
             ResetFileTable();
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_ + "/db");
        ASSERT_NO_FATAL_FAILURE(c.write()) << c.what;
        std::ifstream in(db, std::ios::binary);
        const std::string damaged(std::istreambuf_iterator<char>(in), {});
        NoticeRecorder notices;
        boxes_.Clear();
        calls_.built = 0;
        Run(Services());
        Stop();
        EXPECT_EQ(calls_.built, 1) << c.what;
        std::ifstream kept(db + ".damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged) << c.what;
        EXPECT_EQ(notices.Count(NoticeKind::Popup), 1u) << c.what;
        EXPECT_EQ(boxes_.Count(), 0u) << c.what;
        ResetFileTable();
        EXPECT_EQ(LoadOrCreateFileTable(Utf8ToUtf16(db), 0), 1) << c.what;
        EXPECT_EQ(GetRecordCount(), 4) << "the root, one.txt, sub, sub/two.txt";
    }
}

TEST_F(EngineTest, ElevatedRestartEndsTheProcessOnlyWhenItStarted) {
    boxes_.SetAnswer(MessageAnswer::Yes);
    const auto fasterWithRights = [this](int32_t restartResult) {
        EngineServices services = Services(restartResult);
        services.readsFasterWithRights = [](const std::vector<std::u16string>&) { return true; };
        return services;
    };
    Run(fasterWithRights(1));  // no database file: a rebuild is needed
    ASSERT_EQ(calls_.restarts.size(), 1u);
    EXPECT_EQ(calls_.restarts[0].first.front(), u'/');  // the absolute program path
    EXPECT_EQ(calls_.restarts[0].second, u"-newdb=true");
    EXPECT_EQ(calls_.exits, (std::vector<int>{0}));
    EXPECT_TRUE(calls_.indexing.empty());
    EXPECT_TRUE(calls_.counts.empty());

    Stop();
    calls_.restarts.clear();
    calls_.exits.clear();
    boxes_.Clear();
    Run(fasterWithRights(0));  // the restart did not start: say so and build here
    EXPECT_EQ(boxes_.Requests()[0].text,
              u"需要更新数据库,是否使用管理员权限启动程序? 获得更快的建立速度!");
    EXPECT_EQ(calls_.restarts.size(), 1u);
    EXPECT_TRUE(calls_.exits.empty());
    EXPECT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(calls_.counts, (std::vector<int32_t>{4}));

    // Without pkexec nothing is offered that could only fail: the index is built here.
    Stop();
    ResetFileTable();
    fs::remove_all(folder_ + "/db");
    calls_.restarts.clear();
    calls_.counts.clear();
    boxes_.Clear();
    EngineServices withoutRights = fasterWithRights(1);
    withoutRights.canRestartElevated = [] { return false; };
    Run(std::move(withoutRights));
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(calls_.restarts.empty());
    EXPECT_EQ(calls_.counts, (std::vector<int32_t>{4}));
}

// Folders the user cannot read are a gain of rights too: asked once the index is built and
// saved, so that declining, or a restart that fails, still leaves the user an index. Where rights
// cannot be had (no pkexec), or the user already answered the question before the build, the
// error output says instead how to get those folders indexed.
TEST_F(EngineTest, FoldersThatCannotBeReadOfferARestartAfterTheIndexIsSaved) {
    fs::create_directories(folder_ + "/root/locked/inside");
    chmod((folder_ + "/root/locked").c_str(), 0);
    chmod(folder_.c_str(), 0755);  // the unprivileged run below must reach its root
    // The question may stand for long: the roots are watched before it is asked.
    class Boxes final : public MessageBoxService {
      public:
        Boxes(Calls& calls, MessageAnswer answer) : calls_(calls), answer_(answer) {}
        MessageAnswer Show(const MessageBoxRequest& request) override {
            std::lock_guard hold(calls_.lock);
            text += Utf16ToUtf8(request.text) + " (watched " +
                    std::to_string(calls_.watched.size()) + ")\n";
            return answer_;
        }
        Calls& calls_;
        MessageAnswer answer_;
        std::string text;
    };
    const std::string unreadQuestion =
        "1 个文件夹无法以当前权限读取, 其中的文件不在索引中. 是否使用管理员权限重新建立数据库? "
        "(watched 1)\n";
    const std::string firstQuestion =
        "需要更新数据库,是否使用管理员权限启动程序? 获得更快的建立速度! (watched 0)\n";
    const struct {
        const char* what;
        bool canElevate;
        bool fasterWithRights;
        MessageAnswer answer;
        std::string seen;
        const char* said;  // in the error output; empty: nothing about the folders
    } cases[] = {
        {"asked after the build", true, false, MessageAnswer::Yes,
         unreadQuestion + "restarts 1, exits 1, saved yes", ""},
        {"no way to rights: no question", false, true, MessageAnswer::Yes,
         "restarts 0, exits 0, saved yes",
         "1 folders could not be read with this user's rights, so their files are not in the "
         "index; to index them, install pkexec"},
        {"declined before the build: not asked again", true, true, MessageAnswer::No,
         firstQuestion + "restarts 0, exits 0, saved yes",
         "1 folders could not be read with this user's rights, so their files are not in the "
         "index; to index them, start the program with -newdb=true and answer yes"},
    };
    // Each case runs in a process of its own, started afresh (a forked one would inherit the
    // shared workers' pool without its threads), as an ordinary user.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(folder_ + "/db");
    if (geteuid() == 0) chown((folder_ + "/db").c_str(), 65534, 65534);
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
                const auto boxes = std::make_shared<Boxes>(calls_, c.answer);
                SetMessageBoxService(boxes);
                EngineServices services = Services(1);
                services.canRestartElevated = [&c] { return c.canElevate; };
                services.readsFasterWithRights = [&c](const std::vector<std::u16string>&) {
                    return c.fasterWithRights;
                };
                ::testing::internal::CaptureStderr();
                Run(std::move(services));
                const std::string said = ::testing::internal::GetCapturedStderr();
                std::string seen = boxes->text;
                seen += "restarts " + std::to_string(calls_.restarts.size()) + ", exits " +
                        std::to_string(calls_.exits.size()) + ", saved " +
                        (fs::exists(folder_ + "/db/lunq_1.0.db") ? "yes" : "no");
                const bool toldFolders =
                    said.find("could not be read with this user's rights") != std::string::npos;
                const bool saidRight =
                    *c.said == '\0' ? !toldFolders : said.find(c.said) != std::string::npos;
                std::fprintf(stderr, "%s\nerror output:\n%s\n", seen.c_str(), said.c_str());
                _exit(seen == c.seen && saidRight ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
    chmod((folder_ + "/root/locked").c_str(), 0755);
}

// Running with rights on a user's behalf, the database folder and file are that user's.
TEST_F(EngineTest, ADatabaseBuiltWithRightsBelongsToTheUserWhoAsked) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
    EngineServices services = Services();
    services.isAdministrator = [] { return true; };
    services.databaseOwner = [] { return std::optional<FileOwner>(FileOwner{65534, 65534}); };
    services.databaseFolder = Utf8ToUtf16(folder_ + "/home/data/Tolvane/");
    fs::create_directories(folder_ + "/home");
    Run(std::move(services));
    struct stat st {};
    for (const char* made : {"/home/data", "/home/data/Tolvane", "/home/data/Tolvane/lunq_1.0.db"}) {
        ASSERT_EQ(lstat((folder_ + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 65534u) << made;
        EXPECT_EQ(st.st_gid, 65534u) << made;
    }
    ASSERT_EQ(lstat((folder_ + "/home").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "a folder that was there keeps its owner";
    // Written back later (the program's exit), the file stays the user's.
    ASSERT_EQ(SaveFileTable(Utf8ToUtf16(folder_ + "/home/data/Tolvane/lunq_1.0.db")), 1);
    ASSERT_EQ(lstat((folder_ + "/home/data/Tolvane/lunq_1.0.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

TEST_F(EngineTest, FileSearchSwitchOffLoadsNothingButAnswersSearches) {
    WriteDatabase();
    SearchSettings.FileSearchEnabled = 0;
    Run(Services());
    EXPECT_TRUE(calls_.counts.empty());
    EXPECT_TRUE(calls_.watched.empty());
    EXPECT_TRUE(log_->finished().empty());
    engine_->SearchStarted.Bind([](int32_t, std::u16string_view) {
        AddExtraRow(u"plug-in");
        return 0;
    });
    SetQueryText(u"a");
    ASSERT_TRUE(log_->WaitForFinished(1));
    EXPECT_EQ(log_->last().ids, (std::vector<int32_t>{ExtraRowId(0)}));
    SetQueryText(u"");
    ASSERT_TRUE(log_->WaitForFinished(2));
    EXPECT_TRUE(log_->last().ids.empty());
    EXPECT_EQ(LastQuerySerial.load(), QuerySerial.load());
}

TEST_F(EngineTest, ARowAddedForTheNewSerialBeforeItsSearchStartsIsListed) {
    WriteDatabase();
    SearchSettings.FileSearchEnabled = 0;
    Run(Services());
    SetQueryText(u"a");
    ASSERT_TRUE(log_->WaitForFinished(1));
    ExtraRow stale;
    stale.key = u"stale";
    ASSERT_EQ(InsertExtraRowForSerial(QuerySerial.load(), u"<p>", 1, stale), 1);
    AddExtraRow(u"host");
    // The window raises the serial before the query thread starts that search; a plug-in thread
    // that sees the new serial adds its row in between (here while the text is being replaced).
    ExtraRow fresh;
    fresh.key = u"fresh";
    {
        std::lock_guard<std::mutex> hold(QueryLock);
        QueryText = u"b";
        const int32_t serial = QuerySerial.fetch_add(1) + 1;
        ASSERT_EQ(InsertExtraRowForSerial(serial, u"<p>", 1, fresh), 1);
    }
    QueryChanged.notify_all();
    ASSERT_TRUE(log_->WaitForFinished(2));
    ASSERT_EQ(log_->last().ids, (std::vector<int32_t>{ExtraRowId(0)}));
    ExtraRow shown;
    ASSERT_EQ(GetExtraRow(0, shown), 1);
    EXPECT_EQ(shown.key, u"fresh");
}

// A table larger than the checkpoint distance: 30000 records named "f".
class LargeScanTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SearchSettings.FileSearchEnabled = 0;  // the build thread leaves the table alone
        for (int i = 0; i < 30000; ++i)
            AddFileRecord(u"f", -1, 0);
    }
};

TEST_F(LargeScanTest, NewerTextStopsTheScanAndIsAnsweredNext) {
    std::atomic<int> ticks{0};
    std::atomic<bool> armed{false};
    EngineServices services = Services();
    services.tickCount = [&] {
        // The fourth reading of the first search is the checkpoint at id 10000.
        if (++ticks == 4 && armed.exchange(false)) SetQueryText(u"f");
        return int64_t{0};
    };
    Run(std::move(services));
    armed = true;
    ticks = 0;
    // Read before the search starts: once it runs, its hook may already have moved the serial on.
    const int32_t first = QuerySerial.load() + 1;
    SetQueryText(u"f");
    ASSERT_TRUE(log_->WaitForFinished(2));
    const auto finished = log_->finished();
    EXPECT_EQ(finished[0].serial, first);
    EXPECT_EQ(finished[0].ids.size(), 20000u);  // up to the checkpoint that saw the new serial
    EXPECT_EQ(finished[1].serial, first + 1);
    EXPECT_EQ(finished[1].ids.size(), 30000u);
    EXPECT_EQ(LastQuerySerial.load(), first + 1);
}

TEST_F(LargeScanTest, StoppingTheQueryThreadEndsARunningScanAtItsNextCheckpoint) {
    // The program's exit stops the query thread; a long search must not hold the exit up until
    // it has gone through every record.
    std::atomic<int> ticks{0};
    std::atomic<bool> armed{false};
    std::future<void> stopped;
    EngineServices services = Services();
    services.tickCount = [&] {
        if (++ticks == 4 && armed.exchange(false)) {  // the checkpoint at id 10000
            const int32_t serial = QuerySerial.load();
            stopped = std::async(std::launch::async, [&] { engine_->StopQueryThread(); });
            std::unique_lock hold(QueryLock);
            QueryChanged.wait_for(hold, std::chrono::seconds(5),
                                  [&] { return QuerySerial.load() != serial; });
        }
        return int64_t{0};
    };
    Run(std::move(services));
    armed = true;
    ticks = 0;
    SetQueryText(u"f");
    ASSERT_TRUE(log_->WaitForFinished(1));
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(log_->last().ids.size(), 20000u);  // up to the checkpoint after the stop
}

TEST_F(LargeScanTest, BusyNoticeIsPostedOnceAfterHalfASecond) {
    NoticeRecorder notices;
    std::atomic<int64_t> now{0};
    EngineServices services = Services();
    services.tickCount = [&] { return now += 200; };  // 200 ms pass between readings
    Run(std::move(services));
    SetQueryText(u"f");
    ASSERT_TRUE(log_->WaitForFinished(1));
    EXPECT_EQ(notices.Count(NoticeKind::Searching), 1u);
    EXPECT_EQ(log_->last().ids.size(), 30000u);
}

// Over a large table a screenful of matches goes ahead of the whole answer, which begins with
// the same rows, plug-in rows first; a text with fewer matches gets its whole answer alone.
TEST_F(LargeScanTest, AScreenfulOfMatchesGoesAheadOfTheWholeAnswer) {
    for (int i = 0; i < 10; ++i)
        AddFileRecord(u"g", -1, 0);
    SetFirstRowsThreshold(0);
    Run(Services());
    engine_->SearchStarted.Bind([](int32_t, std::u16string_view) {
        AddExtraRow(u"plug-in");
        return 0;
    });
    SetQueryText(u"f");
    ASSERT_TRUE(log_->WaitForFinished(1));
    SetQueryText(u"g");
    ASSERT_TRUE(log_->WaitForFinished(2));
    SetFirstRowsThreshold(1 << 20);
    const auto first = log_->firstRows();
    const auto finished = log_->finished();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].serial, finished[0].serial);
    ASSERT_GT(first[0].ids.size(), 1u);
    EXPECT_EQ(first[0].ids.front(), ExtraRowId(0));
    ASSERT_LT(first[0].ids.size(), finished[0].ids.size());
    EXPECT_TRUE(std::equal(first[0].ids.begin(), first[0].ids.end(), finished[0].ids.begin()));
    EXPECT_EQ(finished[0].ids.size(), 30001u);
    EXPECT_EQ(finished[1].ids.size(), 11u);
}

// The end does not wait for a search-started handler (a plug-in's) that takes long: the stop
// returns while it runs, and once it returns the thread ends without scanning.
TEST_F(LargeScanTest, StoppingDoesNotWaitForASlowSearchStartedHandler) {
    Run(Services());
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler keeps its own copy of the future: when an assertion below ends the test early,
    // the promise's end (a broken promise) still wakes it, with nothing of this frame left to read.
    engine_->SearchStarted.Bind([&reached, released](int32_t, std::u16string_view) -> int32_t {
        reached.set_value();
        released.wait();
        return 0;
    });
    SetQueryText(u"f");
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] { return engine_->StopQueryThread(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());  // left in the handler
    release.set_value();
    EXPECT_TRUE(engine_->StopQueryThread());
    EXPECT_TRUE(log_->finished().empty());  // no scan after the handler
}

TEST_F(EngineTest, ExceptionInASearchEndsTheQueryThreadWithAMessage) {
    SearchSettings.FileSearchEnabled = 0;
    Run(Services());
    std::promise<void> reached;
    engine_->SearchStarted.Bind([&](int32_t, std::u16string_view) -> int32_t {
        reached.set_value();
        throw std::runtime_error("broken handler");
    });
    SetQueryText(u"x");
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    Stop();  // waits for the query thread, which ends after its message
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, u"搜索线程发生崩溃拉!");
}

}  // namespace
}  // namespace tolvane
