#include "app/index/search_engine.h"

#include <mimalloc.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/core/elevation.h"
#include "app/core/index_roots.h"
#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/core/settings.h"
#include "app/index/build/database_build.h"
#include "app/index/live/catch_up.h"
#include "app/index/query/run_query.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "platform/clock.h"
#include "platform/folder_stream.h"
#include "platform/message_box.h"
#include "platform/ntfs_mounts.h"
#include "platform/out_of_memory.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "platform/user_rights.h"
#include "tabledb/fork_join_pool.h"
#include "tabledb/table_file.h"
#include "util/number_text.h"

namespace tolvane {

namespace {

constexpr std::u16string_view kRebuildQuestion =
    u"需要更新数据库,是否使用管理员权限启动程序? 获得更快的建立速度!";
constexpr std::u16string_view kRestartFailed = u"无法以管理员权限启动程序, 将以当前权限建立数据库.";
constexpr std::u16string_view kRestartFailedAfterBuild =
    u"无法以管理员权限启动程序, 索引保留以当前权限读到的内容.";
// The count of folders goes in front.
constexpr std::u16string_view kUnreadFoldersQuestion =
    u" 个文件夹无法以当前权限读取, 其中的文件不在索引中. 是否使用管理员权限重新建立数据库?";
constexpr std::u16string_view kQueryThreadCrashed = u"搜索线程发生崩溃拉!";
constexpr std::u16string_view kDatabaseBusy =
    u"数据库文件正被另一个进程使用: 索引将重新建立, 但不会保存到该文件.\r\n\r\n文件路径:";
constexpr std::u16string_view kDatabaseNotKept =
    u"无法保留读取失败的数据库文件: 索引将重新建立, 但不会保存到该文件.\r\n\r\n文件路径:";
constexpr std::u16string_view kDatabaseKeptTitle = u"数据库已损坏";
constexpr std::u16string_view kDatabaseKept =
    u"数据库文件读取失败, 正在重新建立索引, 完成前搜索结果不完整. 原文件已另存为:";
constexpr std::u16string_view kCaughtUp = u"索引已跟上磁盘的变化! ";
constexpr std::u16string_view kNotSavedTitle = u"索引未保存";
// The system's cause goes in front, the file's path after.
constexpr std::u16string_view kNotSaved =
    u". 索引仍在内存中, 下次保存时 (最迟在退出程序时) 会再次写入.\n\n文件路径:";
// The system's reason goes after it.
constexpr std::u16string_view kUnwatchedNotice =
    u"无法监视文件变化, 索引将定时与磁盘比较, 变化会稍晚反映到索引中. 原因: ";
// After the reason, when it is the count of inotify instances (which the user's other programs
// may all have taken).
constexpr std::u16string_view kInstanceLimit = u" (fs.inotify.max_user_instances)";
constexpr std::u16string_view kNewDatabaseSwitch = u"-newdb";

// The moment from which the index follows the disk, as the database file keeps it (whole seconds
// since 1970, UTC, like a status-change time): a second early, as the kernel stamps changes with
// a clock that may lag the one read here.
int64_t MatchedMomentNow() {
    return static_cast<int64_t>(std::time(nullptr)) - 1;
}

bool HasNtfsRoot(const std::vector<std::u16string>& roots) {
    std::ifstream in("/proc/self/mounts", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(in)), {});
    // Without rights the device cannot be read to tell an NTFS FUSE mount from another: it may be.
    const auto maybe = [](const std::string&) { return true; };
    for (const std::u16string& root : roots) {
        if (!FindNtfsDevice(table, Utf16ToUtf8(root), maybe).empty()) return true;
    }
    return false;
}

// What a rebuild's walks could not read: folders denied to this user, folders that failed for
// any other cause (the first of them as "path: cause"), and whether a root gave nothing.
struct BuildShortfall {
    size_t denied = 0;
    int64_t failed = 0;
    std::u16string first;
    bool rootFailed = false;
};

BuildShortfall ShortfallOf(const std::vector<UnreadFolder>& unread,
                           const std::vector<std::u16string>& roots) {
    BuildShortfall s;
    for (const UnreadFolder& folder : unread) {
        if (folder.error == EACCES || folder.error == EPERM) {
            ++s.denied;
            continue;
        }
        if (FolderIsGone(folder.error)) continue;  // went while the walk was under way
        if (s.failed++ == 0) {
            s.first = Utf8ToUtf16Lossless(folder.path) + u": " +
                      Utf8ToUtf16Lossless(std::strerror(folder.error));
        }
        for (const std::u16string& root : roots) {
            std::u16string name = RootName(root);
            if (name.back() != u'/') name += u'/';
            if (!folder.partly && Utf16ToUtf8(name) == folder.path) s.rootFailed = true;
        }
    }
    return s;
}

}  // namespace

void EngineServices::FillDefaults() {
    if (!isAdministrator) isAdministrator = [] { return IsUserAnAdmin(); };
    if (!readsFasterWithRights) readsFasterWithRights = &HasNtfsRoot;
    if (!databaseOwner) databaseOwner = &ElevatingUser;
    if (!canRestartElevated) canRestartElevated = &CanRestartElevated;
    if (!restartElevated) restartElevated = &RestartElevated;
    // Nothing is saved: the table was emptied for the rebuild and must not be written back.
    if (!exitProcess) exitProcess = [](int code) { _exit(code); };
    if (!tickCount) tickCount = [] { return static_cast<int64_t>(TickCount64()); };
    if (!listRoots) listRoots = [] { return ListLogicalDrives(); };
    if (!indexDrive) {
        indexDrive = [](IndexBuildContext& context, std::u16string_view root) {
            context.IndexDrive(root);
        };
    }
    if (!iconProvider) iconProvider = NoIconProvider();
}

SearchEngine::SearchEngine(EngineServices services)
    : services_([&] {
          services.FillDefaults();
          return std::move(services);
      }()),
      iconCache_(services_.iconProvider) {
    if (!services_.startWatching) {
        changeManager_ = std::make_unique<文件变化管理>(services_.watchBackend);
        // After a mount the index roots are listed again: a new one is walked and watched, one
        // that went loses its records.
        changeManager_->Watcher().FollowMounts(services_.listRoots);
        services_.startWatching = [this](const std::vector<std::u16string>& roots) {
            if (changeManager_->Start(roots) != 1) unwatched_.store(true);
        };
        services_.stopWatching = [this] { changeManager_->Stop(); };
        if (!services_.applyChange) {
            services_.applyChange = [this](int32_t action, bool isDirectory,
                                           const std::u16string& path) {
                changeManager_->QueueEvent(action, isDirectory ? 1 : 0, path, u"");
            };
            services_.waitChangesApplied = [this](std::stop_token stop) {
                return changeManager_->WaitUntilApplied(std::move(stop));
            };
            services_.applyModifiedFiles = [this](const std::u16string& folder,
                                                  const std::vector<ModifiedFile>& files,
                                                  uint64_t watchEventsBefore) {
                changeManager_->QueueModifiedFiles(folder, files, watchEventsBefore);
            };
            services_.watchEvents = [this] { return changeManager_->WatchEvents(); };
        }
    }
    buildThread_.Bind([this](EngineThread&) {
        const MemoryActivity activity("loading or building the index");
        BuildThreadMain();
    });
    unwatchedThread_.Bind([this](EngineThread&) {
        const MemoryActivity activity("comparing the index with the disk");
        CatchUpWhileUnwatched();
    });
    queryThread_.Bind([this](EngineThread& thread) {
        const MemoryActivity activity("searching");
        QueryThreadMain(thread);
    },
                      [] {
                          // A new serial also ends a running scan at its next checkpoint, so
                          // that a long search never holds up the program's exit.
                          std::lock_guard hold(QueryLock);
                          QuerySerial.fetch_add(1);
                          QueryChanged.notify_all();
                      });
}

SearchEngine::~SearchEngine() {
    queryThread_.StopAndWait();
    buildThread_.StopAndWait();
    unwatchedThread_.StopAndWait();
    if (services_.stopWatching) services_.stopWatching();
    ForgetUnconfirmedFolders();
    iconCache_.StopWorker();
}

bool SearchEngine::StopQueryThread() {
    queryThread_.StopAndWaitUnless([this] { return inSearchStarted_.load(); });
    return !queryThread_.IsRunning();
}

void SearchEngine::StopCatchUp() {
    if (stoppable_.load()) buildThread_.StopAndWait();
    unwatchedThread_.StopAndWait();
}

Stopwatch SearchEngine::StartStopwatch() const {
    return Stopwatch{services_.tickCount(), kSearchTimeLimit};
}

const std::u16string& SearchEngine::PlaceDatabase() {
    if (!databasePath_.empty()) return databasePath_;
    // Running with rights for a user, the folders made for the database are that user's.
    databaseOwner_ = services_.databaseOwner();
    if (services_.databaseFolder.empty()) {
        databasePath_ = FileDatabasePath(databaseOwner_);  // creates the folder
    } else {
        MakeFolders(Utf16ToUtf8(services_.databaseFolder), databaseOwner_);
        databasePath_ = services_.databaseFolder + std::u16string(kDatabaseFileName);
    }
    return databasePath_;
}

void SearchEngine::SetDatabaseLocation() {
    driveLetters_ = services_.listRoots();
    iconCache_.CreateDefaultIcons(services_.iconFolder);
    PlaceDatabase();
    buildThread_.Start();
    queryThread_.Start();
}

void SearchEngine::BuildThreadMain() {
    if (SearchSettings.FileSearchEnabled == 0) return;
    const bool forceNew = CommandLineTable.GetBool(kNewDatabaseSwitch);
    TableLoadStatus found = TableLoadStatus::Missing;
    size_t unreadFolders = 0;
    if (LoadOrCreateFileTable(databasePath_, forceNew ? 1 : 0, &found) != 1) {
        // The file is replaced by the rebuilt table only when nothing is lost by it: a file
        // another process holds is left alone, and one that failed its load is kept beside the
        // new one (the older of such files goes).
        bool save = true;
        if (found == TableLoadStatus::Busy) {
            save = false;
            ShowMessageBox(u"信息:", std::u16string(kDatabaseBusy) + databasePath_,
                           MessageIcon::Warning);
        } else if (found == TableLoadStatus::Damaged || found == TableLoadStatus::Unreadable) {
            if (KeepDamagedDatabase(databasePath_)) {
                // Said once, without taking the keyboard: the first searches wait for the build.
                PostPopupNotice(kDatabaseKeptTitle,
                                std::u16string(kDatabaseKept) + databasePath_ +
                                    std::u16string(kDamagedSuffix),
                                kPopupWarning, PopupClosing::ByUser);
            } else {
                save = false;
                ShowMessageBox(u"信息:", std::u16string(kDatabaseNotKept) + databasePath_,
                               MessageIcon::Warning);
            }
        }
        unreadFolders = RebuildDatabase(save);
        if (exitRequested_) return;
    }
    const bool loaded = !forceNew && found == TableLoadStatus::Loaded;
    stoppable_.store(true);
    RecordCount.Raise(GetRecordCount());

    // The first listing answers whatever the search box holds now: a text typed during the build
    // gets its matches over the whole table, not every record. Like the listing, this leaves
    // LastQuerySerial alone: the query thread still gives that text its own search (with the
    // plug-ins' rows) if it has not yet answered it.
    int32_t serial = 0;
    const std::u16string text = CopyQueryText(&serial);
    if (!text.empty()) {
        RunQueryFor(text, serial, 0, 0, false);
    } else {
        const Stopwatch stopwatch = StartStopwatch();
        IdList ids;
        if (listAllWhenEmpty_ != 0) ids = ListAll(true, true);
        SearchFinished.Raise(serial, u"", ids, stopwatch);
    }
    if (services_.startWatching) services_.startWatching(driveLetters_);
    // What changed while the program was not running, or while the build walked the disk: the
    // watcher follows changes from now on, and the table is brought up to the disk's state
    // meanwhile (after a build, silently).
    if (services_.applyChange) {
        if (!loaded) GiveBackStartMemory();
        CatchUp(!loaded);
        // Without a watch nothing would say what changes from now on: said once, and the
        // comparison with the disk keeps the index right instead.
        if (unwatched_.load() && !buildThread_.IsStopRequested()) {
            const std::string why = changeManager_->Watcher().StartError();
            std::fprintf(stderr, "tolvane: cannot watch for file changes (%s)\n", why.c_str());
            std::u16string notice = std::u16string(kUnwatchedNotice) + Utf8ToUtf16Lossless(why);
            if (why.find(std::strerror(EMFILE)) != std::string::npos) notice += kInstanceLimit;
            PostPopupNotice(u"信息:", notice, kPopupWarning, PopupClosing::ByUser);
            unwatchedThread_.Start();
        }
    }
    // Asked only now that the index is watched: the question may stand for long, and what
    // changes meanwhile must reach the index.
    if (unreadFolders != 0 && !buildThread_.IsStopRequested()) {
        OfferUnreadFoldersRestart(unreadFolders);
        if (exitRequested_) return;
    }
    // The start's peaks are over (the load's buffers, the first listing, the catch-up's lists).
    // The lists the first listings replaced are not kept for a search that may be long in
    // coming. The allocator hands a thread's freed memory back to the system only when that
    // thread next calls on it, and the workers now sleep until the first keystroke: each of
    // them, and this thread, gives it back now instead of holding it for the idle program. Not
    // when the program ends: waking every worker for that only keeps the end waiting.
    if (!buildThread_.IsStopRequested()) GiveBackStartMemory();
}

void SearchEngine::GiveBackStartMemory() {
    ResultIdBuffers().Clear();
    SharedWorkers().RunOnEach([] { mi_collect(true); });
}

void SearchEngine::CatchUpWhileUnwatched() {
    std::mutex lock;
    std::condition_variable_any never;
    const std::stop_token stop = unwatchedThread_.StopToken();
    std::chrono::milliseconds pause = services_.unwatchedCatchUpPause;
    for (;;) {
        {
            std::unique_lock hold(lock);
            never.wait_for(hold, stop, pause, [] { return false; });
        }
        if (unwatchedThread_.IsStopRequested()) return;
        const int64_t started = services_.tickCount();
        CatchUp(true, true);
        const auto took = std::chrono::milliseconds(services_.tickCount() - started);
        pause = std::max(services_.unwatchedCatchUpPause, took * services_.unwatchedCatchUpRest);
    }
}

void SearchEngine::CatchUp(bool afterBuild, bool quiet) {
    const MemoryActivity activity("catching up with the disk");
    const Stopwatch stopwatch = StartStopwatch();
    CatchUpHooks hooks;
    hooks.apply = services_.applyChange;
    if (services_.applyModifiedFiles && services_.watchEvents) {
        // Read before the comparison looks anything up.
        const uint64_t watchEvents = services_.watchEvents();
        hooks.modifyFiles = [this, watchEvents](const std::u16string& folder,
                                                const std::vector<ModifiedFile>& files) {
            services_.applyModifiedFiles(folder, files, watchEvents);
        };
    }
    hooks.touched = [this](const std::u16string& path) {
        std::lock_guard hold(unconfirmedLock_);
        unconfirmedFolders_.push_back(path);
    };
    // The catch-ups that stand in for watching run on a thread of their own.
    EngineThread& thread = quiet ? unwatchedThread_ : buildThread_;
    hooks.stopRequested = [&thread] { return thread.IsStopRequested(); };
    // Every change before this moment is found by this comparison, and the watch, started
    // before it, follows those after it.
    // Each root has its own moment: one missing at a start, or not looked up, keeps the one its
    // records last matched the disk at, whatever happens to the others.
    const int64_t started = MatchedMomentNow();
    std::vector<std::optional<int64_t>> kept;
    {
        TableReadHold hold(FileTable.Lock());
        for (const std::u16string& root : driveLetters_)
            kept.push_back(RootMatchedMoment(FileTable.Table(), RootName(root)));
    }
    std::vector<int64_t> matchedAt;
    for (const std::optional<int64_t>& moment : kept) {
        // A moment still to come: the clock was put back since. When the changes made
        // meanwhile happened cannot be told, so every folder is read again.
        matchedAt.push_back(!moment ? kNoMatchedMoment : *moment > started ? INT64_MIN : *moment);
    }
    const CatchUpResult result = CatchUpWithDisk(driveLetters_, hooks, matchedAt);
    if (!result.finished) return;
    if (!services_.waitChangesApplied(thread.StopToken())) return;
    std::vector<std::pair<std::u16string, int64_t>> moments;
    for (const std::u16string& root : result.rootsCompared)
        moments.emplace_back(RootName(root), started);
    // The folders left unread are found under the reader lock: finding them looks at every
    // record, which searches need not wait for.
    std::vector<FolderRecordAt> unread;
    if (!result.unreadFolders.empty()) {
        TableReadHold hold(FileTable.Lock());
        unread = FindFolderRecords(FileTable.Table(), result.unreadFolders);
    }
    {
        TableWriteHold hold(FileTable.Lock());
        SetRootTimes(FileTable.Table(), result.rootTimes);
        MarkFoldersUnconfirmed(FileTable.Table(), unread);
        SetRootMatchedMoments(FileTable.Table(), moments);
        {
            std::lock_guard hold2(unconfirmedLock_);
            unconfirmedFolders_.clear();
        }
    }
    // Each is read again as soon as the changes are: one that failed for a passing cause (no
    // descriptor left, changed while it was read) need not stay marked until the next start.
    // One this user may not list keeps its mark.
    for (const std::u16string& folder : result.unreadFolders)
        services_.applyChange(kWatchUnread, true, folder);
    // What the catch-up changed is saved at once, as a build is: a start ended without its exit
    // (a kill, a crash) then leaves a database the next start need not catch up again. Under the
    // reader lock: searches go on while it is written.
    if (result.added != 0 || result.removed != 0 || result.modified != 0) {
        TableReadHold hold(FileTable.Lock());
        SaveBoundTable(FileTable.Table());
    }
    caughtUp_.store(true);
    catchUpsDone_.fetch_add(1);
    if (quiet && result.added + result.removed + result.modified == 0) return;
    std::fprintf(stderr,
                 "tolvane: caught up with the disk: %lld added, %lld removed, %lld updated; %lld "
                 "folders read, %lld taken from the index\n",
                 static_cast<long long>(result.added), static_cast<long long>(result.removed),
                 static_cast<long long>(result.modified),
                 static_cast<long long>(result.foldersListed),
                 static_cast<long long>(result.foldersSkipped));
    // Just after a build the changes are those made while it walked: nothing to tell the user.
    if (afterBuild || quiet) return;
    const std::u16string word =
        std::u16string(kCaughtUp) + stopwatch.ElapsedText(u"耗时:{耗时} {单位}") + u" 新增:" +
        DecimalText(result.added) + u" 删除:" + DecimalText(result.removed) + u" 更新:" +
        DecimalText(result.modified);
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetText(u"左下角提示", word);
    PostNotice(NoticeKind::Hints, std::move(payload));
    // The hint bar's line gives way to the next search: said once in a popup as well, which
    // takes no focus from the search box.
    PostPopupNotice(u"信息:", word, kPopupInformation, PopupClosing::ByItself);
}

void SearchEngine::ForgetUnconfirmedFolders() {
    TableWriteHold hold(FileTable.Lock());
    std::lock_guard hold2(unconfirmedLock_);
    MarkFoldersUnconfirmed(FileTable.Table(), unconfirmedFolders_);
    unconfirmedFolders_.clear();
}

int32_t SearchEngine::SaveAtOnce() {
    // A table being loaded or rebuilt holds no more than the file: nothing to save.
    if (!stoppable_.load()) return 0;
    TableWriteHold hold(FileTable.Lock());
    MemTable& table = FileTable.Table();
    {
        // They are marked in the table: the engine's own end need not mark them again,
        // which would change the table once more after its save.
        std::lock_guard hold2(unconfirmedLock_);
        MarkFoldersUnconfirmed(table, unconfirmedFolders_);
        unconfirmedFolders_.clear();
    }
    return SaveBoundTable(table);
}

int32_t SearchEngine::SaveBoundTable(MemTable& table) {
    if (!table.AutoSave() || !table.IsDirty()) return 0;
    int cause = 0;
    if (table.SaveFile(table.Path(), &cause) == 1) {
        TellSaved();
        return 1;
    }
    TellNotSaved(cause);
    return 0;
}

void SearchEngine::TellNotSaved(int cause) {
    // The file at the path is left as it was (a save replaces it whole or not at all), and the
    // table stays changed and bound to it: the next save writes it.
    const char* why = std::strerror(cause);
    std::fprintf(stderr,
                 "tolvane: could not write the index to %s: %s; the file there is left as it "
                 "was, and the index is written at the next save\n",
                 Utf16ToUtf8(databasePath_).c_str(), why);
    // Said once in the window as well, until a save succeeds again.
    if (saveFailureSaid_.exchange(true)) return;
    PostPopupNotice(kNotSavedTitle,
                    Utf8ToUtf16Lossless(why) + std::u16string(kNotSaved) + databasePath_,
                    kPopupWarning, PopupClosing::ByUser);
}

void SearchEngine::TellSaved() {
    saveFailureSaid_.store(false);
}

size_t SearchEngine::RebuildDatabase(bool save) {
    const bool administrator = services_.isAdministrator();
    IndexBuildOptions options;
    options.isAdministrator = administrator;
    IndexBuildContext context(std::move(options));
    FileTableRecordSink sink(FileTable);
    {
        TableWriteHold hold(FileTable.Lock());
        FileTable.Table().Clear(false);
    }
    context.SetFileTable(sink);
    context.SetIndexRoots(driveLetters_);

    // Rights are offered only where they gain something and can be had: a faster read of NTFS
    // roots (asked first, as the build would take long), or folders the walk could not read
    // (asked after, unless the user was asked already).
    rightsOffered_ = !administrator && services_.canRestartElevated() &&
                     services_.readsFasterWithRights(driveLetters_);
    if (rightsOffered_ && OfferRestartWithRights(kRebuildQuestion, kRestartFailed)) return 0;

    const Stopwatch stopwatch = StartStopwatch();
    const int64_t started = MatchedMomentNow();
    walking_.store(true);
    for (const std::u16string& root : driveLetters_) {
        DriveIndexing.Raise(root);
        services_.indexDrive(context, root);
    }
    // The table is whole from here on: an exit now waits for this thread, which saves it and
    // then stops at the request, instead of ending the process under it.
    stoppable_.store(true);
    walking_.store(false);
    // What could not be read is missing from the index (the error output named each folder as
    // the walk met it), its folders' records unconfirmed. Folders denied to this user are the
    // ordinary case, which rights would read; any other cause (a read error, no descriptors or
    // memory left) leaves the build short of what the disk holds.
    const BuildShortfall shortfall = ShortfallOf(context.UnreadFolders(), driveLetters_);
    if (shortfall.failed == 0) {
        IndexBuilt.Raise(stopwatch);
    } else {
        IndexIncomplete.Raise(stopwatch, shortfall.failed, shortfall.first);
    }
    // Such a build never takes the place of a fuller saved index, nor is one that could not read
    // a root saved at all (the next start builds again): the table then stays in memory only.
    if (save && shortfall.failed != 0) {
        const int64_t saved = TableFileSlotCount(databasePath_);
        if (shortfall.rootFailed || saved > GetRecordCount()) {
            save = false;
            std::fprintf(stderr,
                         "tolvane: %lld folders could not be read, so the index built now is not "
                         "saved; %s\n",
                         static_cast<long long>(shortfall.failed),
                         saved > 0 ? ("the index saved at " + Utf16ToUtf8(databasePath_) +
                                      " is kept as it was")
                                         .c_str()
                                   : "the next start builds it again");
        }
    }
    // The walk found every change made before it began. Taken once the table is declared whole:
    // readers hold the lock meanwhile.
    {
        TableWriteHold hold(FileTable.Lock());
        std::vector<std::pair<std::u16string, int64_t>> moments;
        for (const std::u16string& root : driveLetters_)
            moments.emplace_back(RootName(root), started);
        SetRootMatchedMoments(FileTable.Table(), moments);
    }
    // A rebuild with rights on a user's behalf leaves the database to that user (a save over an
    // existing file keeps its owner by itself).
    if (save) {
        int cause = 0;
        if (SaveFileTable(databasePath_, &cause) == 1) {
            GiveTo(Utf16ToUtf8(databasePath_), databaseOwner_);
            TellSaved();
        } else {
            TellNotSaved(cause);
        }
    }

    return administrator ? 0 : shortfall.denied;
}


void SearchEngine::OfferUnreadFoldersRestart(size_t unreadFolders) {
    const bool canElevate = services_.canRestartElevated();
    if (canElevate && !rightsOffered_) {
        const std::u16string question =
            Utf8ToUtf16(std::to_string(unreadFolders)) + std::u16string(kUnreadFoldersQuestion);
        OfferRestartWithRights(question, kRestartFailedAfterBuild);
        return;
    }
    // No question (the user answered one about rights already, or rights cannot be had here):
    // the error output says what is missing and how to get it indexed.
    std::fprintf(stderr,
                 "tolvane: %zu folders could not be read with this user's rights, so their files "
                 "are not in the index; to index them, %s\n",
                 unreadFolders,
                 canElevate ? "start the program with -newdb=true and answer yes to the question "
                              "about administrator rights"
                            : "install pkexec (the Debian package pkexec), start the program "
                              "with -newdb=true and answer yes to the question about "
                              "administrator rights, or start it as root (its index then lies "
                              "in root's data folder)");
}

bool SearchEngine::OfferRestartWithRights(std::u16string_view question,
                                          std::u16string_view failed) {
    // The question comes by itself, while the user may be typing in the search box.
    MessageBoxRequest request{u"信息:", std::u16string(question), MessageIcon::Question,
                              MessageButtons::YesNo};
    request.unprompted = true;
    if (ShowMessageBox(std::move(request)) != MessageAnswer::Yes) {
        return false;
    }
    KeyValueTable switches;
    switches.SetBool(kNewDatabaseSwitch, true);
    // Only a restart that actually started ends this instance.
    if (services_.restartElevated(OwnProgramPath(), switches.ToCommandLine()) == 1) {
        exitRequested_ = true;
        services_.exitProcess(0);
        return true;
    }
    ShowMessageBox(u"信息:", std::u16string(failed), MessageIcon::Warning);
    return false;
}

void SearchEngine::WaitForQuery(EngineThread& thread, std::unique_lock<std::mutex>& hold) {
    const auto due = [&] {
        return thread.IsStopRequested() || QuerySerial.load() != LastQuerySerial.load();
    };
    // The lists kept for the next answer are worth their memory only while searches follow one
    // another: once none came for a while they go back to the system, freed outside QueryLock,
    // which every keystroke takes. Whoever hands a list to the pool outside a search wakes this
    // thread (WakeForSpareLists).
    while (!due()) {
        if (!ResultIdBuffers().Holds()) {
            QueryChanged.wait(hold, [&] { return due() || ResultIdBuffers().Holds(); });
            continue;
        }
        if (QueryChanged.wait_for(hold, services_.spareListsKeptFor, due)) return;
        hold.unlock();
        ResultIdBuffers().Clear();
        hold.lock();
    }
}

void SearchEngine::WakeForSpareLists() {
    { std::lock_guard hold(QueryLock); }
    QueryChanged.notify_all();
}

void SearchEngine::QueryThreadMain(EngineThread& thread) {
    try {
        for (;;) {
            std::u16string text;
            int32_t serial = 0;
            {
                std::unique_lock hold(QueryLock);
                // Every change of the serial (a new text, the stop request's wake) is made under
                // QueryLock and notified: no wake-up is lost, and an idle thread wakes at most
                // once more, to free the lists it kept.
                WaitForQuery(thread, hold);
                if (thread.IsStopRequested()) break;
                serial = QuerySerial.load();
                if (serial == LastQuerySerial.load()) continue;
                text = QueryText;
            }
            if (!text.empty()) {
                RunQuery(text, serial, 1, 1);
                continue;
            }
            const Stopwatch stopwatch = StartStopwatch();
            IdList ids;
            if (listAllWhenEmpty_ != 0) ids = ListAll(false, false);
            ClearExtraRowsBefore(serial);
            LastQuerySerial.exchange(serial);
            SearchFinished.Raise(serial, u"", ids, stopwatch);
        }
    } catch (...) {
        // The thread ends after telling the user; later texts get no answer.
        ShowMessageBox(u"信息:", std::u16string(kQueryThreadCrashed));
    }
}

}  // namespace tolvane
