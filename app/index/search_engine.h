// SearchEngine: the file index at run time. It owns the database location, the index roots, the
// icon cache and two threads: the build thread loads the database file or rebuilds it from the
// roots, saves it, lists the records once and starts watching for changes; the query thread
// answers every new search text (a QuerySerial that differs from LastQuerySerial). The engine
// reports to the application only through its five events, raised synchronously on the thread
// that raises them; no engine lock is held while an event is raised, so handlers may call back
// into the engine (RunQuery, SetSortOrder, the row accessors).
//
// The application constructs one engine, binds the events, calls SetDatabaseLocation once on the
// UI thread and destroys the engine at exit. RunQuery and SetSortOrder may run on any thread, also
// while the query thread searches. Not copyable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/engine_thread.h"
#include "app/index/icon_cache.h"
#include "app/index/live/file_change_manager.h"
#include "platform/user_rights.h"
#include "util/event_slot.h"
#include "util/id_list.h"
#include "util/stopwatch.h"

namespace tolvane {

class IndexBuildContext;
class MemTable;

// The engine's link to the rest of the system. Every member has the program's behaviour by
// default; tests replace them.
struct EngineServices {
    std::function<bool()> isAdministrator;  // effective uid 0
    // Whether a build with rights would read some of these roots faster: an NTFS volume whose
    // master file table the reader can take straight from the device.
    std::function<bool(const std::vector<std::u16string>& roots)> readsFasterWithRights;
    // The user the database files belong to when the process runs with rights on a user's
    // behalf (ElevatingUser); empty otherwise.
    std::function<std::optional<FileOwner>()> databaseOwner;
    // Whether the program can be started again with rights at all (CanRestartElevated): the
    // questions that offer it are asked only then.
    std::function<bool()> canRestartElevated;
    // Starts the program again with rights; 1 once it started (RestartElevated).
    std::function<int32_t(std::u16string_view program, std::u16string_view switches)>
        restartElevated;
    std::function<void(int code)> exitProcess;  // ends the process at once, saving nothing
    std::function<int64_t()> tickCount;  // the millisecond clock of stopwatches and deadlines
    std::function<std::vector<std::u16string>()> listRoots;  // the index roots
    std::u16string databaseFolder;  // the folder of the database file, ending in "/"; empty: the
                                    // application-data folder's "Tolvane/"
    std::u16string iconFolder;      // the folder whose icon stands for every folder; empty: the
                                    // program's folder
    // Indexes one root into the build (IndexBuildContext::IndexDrive).
    std::function<void(IndexBuildContext& context, std::u16string_view root)> indexDrive;
    // Watching for changes: started with the roots after the first listing, stopped at exit.
    // Left empty, the engine's own file-change manager does it.
    std::function<void(const std::vector<std::u16string>& roots)> startWatching;
    std::function<void()> stopWatching;
    // Catching up with the disk after a load: each difference found is handed to applyChange
    // (a watcher's action, whether a folder, the path), and waitChangesApplied waits until every
    // change handed on is applied (true) or a stop is requested through the token (false; the
    // request must end the wait at once: the program's exit waits for it). Changes the watch
    // queues after the comparison are not waited for: a stream of them that never pauses must
    // not keep the catch-up from its end. Then each folder the comparison could not read in full
    // is handed on as kWatchUnread, not waited for. Left empty with startWatching, the engine's
    // own file-change manager takes them; left empty otherwise, nothing is caught up.
    std::function<void(int32_t action, bool isDirectory, const std::u16string& path)> applyChange;
    std::function<bool(std::stop_token stop)> waitChangesApplied;
    // Where set, the files of one folder whose size or time changed are handed on here together
    // (CatchUpHooks::modifyFiles) instead of to applyChange one by one, with what watchEvents
    // said before the comparison began (文件变化管理::QueueModifiedFiles); taken like
    // applyChange.
    std::function<void(const std::u16string& folder, const std::vector<ModifiedFile>& files,
                       uint64_t watchEventsBefore)>
        applyModifiedFiles;
    std::function<uint64_t()> watchEvents;
    // The change-notification backend of the engine's own file-change manager; empty: the
    // system's (fanotify for the superuser, inotify otherwise).
    DirectoryWatcher::BackendFactory watchBackend;
    // When the engine's own manager cannot watch (no inotify instance to be had), the catch-up
    // runs again and again instead: after each, it pauses `unwatchedCatchUpRest` times as long as
    // it took, and at least `unwatchedCatchUpPause`, so that it takes a twenty-first of the time
    // at most.
    std::chrono::milliseconds unwatchedCatchUpPause{10000};
    int unwatchedCatchUpRest = 20;
    // The rows' icons: the application gives the desktop's (app/icons); empty, none.
    std::shared_ptr<IconProvider> iconProvider;
    // How long the result lists kept for the next search's answer (ResultIdBuffers) stay after
    // the last search: then they go back to the system.
    std::chrono::milliseconds spareListsKeptFor{3000};

    // The program's services wherever a member was left empty.
    void FillDefaults();
};

// The time limit every engine stopwatch carries, in milliseconds.
inline constexpr int32_t kSearchTimeLimit = 30000;

class SearchEngine {
  public:
    explicit SearchEngine(EngineServices services = {});
    // Stops the query thread, waits for the build thread, stops watching and the icon worker.
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // Where the database lives: its path, the folder made (for the user the program works for),
    // once; later calls give the same path. UI thread, before SetDatabaseLocation.
    const std::u16string& PlaceDatabase();
    // The engine's start: lists the roots, makes the default icons (starting the icon worker),
    // places the database (PlaceDatabase), and starts the build thread and the query thread.
    void SetDatabaseLocation();

    // One search: drops the plug-in rows (dropExtraRows), raises SearchStarted
    // (raiseSearchStarted), collects the plug-in rows, scans the records in column order (over
    // millions of records, raising SearchFirstRows with the first screenful once found), sets
    // LastQuerySerial to `serial` and raises SearchFinished with the plug-in rows followed by the
    // matches. A scan that meets a newer QuerySerial stops and reports what it found so far.
    void RunQuery(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                  int32_t raiseSearchStarted);

    // Chooses the column order (keepOrder 0): "不排序" for none; the current column again reverses
    // it; another column rebuilds it. Then runs the current search again on this thread, keeping
    // the plug-in rows and raising no SearchStarted; LastQuerySerial is left to the query thread.
    void SetSortOrder(std::u16string_view column, int32_t ascending, int32_t keepOrder);

    // The icon of a result row: a plug-in row's own bytes, or the icon cache's answer for a file
    // record (`row` is the row's index in the visible list, -1 when no list row is drawn).
    ByteBuffer GetRowIcon(int32_t id, int32_t row);

    图标缓存& IconCache() { return iconCache_; }
    // The file-change manager; null when the services watch by other means.
    文件变化管理* ChangeManager() { return changeManager_.get(); }
    const std::u16string& DatabasePath() const { return databasePath_; }
    const std::vector<std::u16string>& DriveLetters() const { return driveLetters_; }
    bool IsBuilding() const { return buildThread_.IsRunning(); }
    // Waits for the build thread to end: a load or build, and the catch-up after a load.
    void WaitForBuild() { buildThread_.Join(); }
    // Ends the build thread once its table is whole, after a load or a rebuild's walk: waits for
    // it, which saves a rebuilt table first and checks for the stop between the catch-up's
    // folders. A load or a walk still running is left alone (the program's exit ends at once).
    void StopCatchUp();
    // Writes the table back to its file now, as the end of the process would, for an end that
    // cannot wait for the exit sequence (the display lost): under the writer lock, whatever the
    // other threads do. Nothing while the database is still being loaded or walked. 1 saved.
    int32_t SaveAtOnce();
    // Whether the table is whole (past its load or walk): only then can it hold changes its
    // file does not, and only then may the end look at it without waiting for the load.
    bool TableIsWhole() const { return stoppable_.load(); }
    // Whether a rebuild walks the roots: its table, not yet whole, is not in the database.
    bool IsWalking() const { return walking_.load(); }
    // Whether the catch-up after the load has ended with every change applied.
    bool IsCaughtUp() const { return caughtUp_.load(); }
    // How many catch-ups have ended with every change applied (the one after the start, then
    // those that stand in for watching when no change can be watched).
    int64_t CatchUpsDone() const { return catchUpsDone_.load(); }
    // Stops the query thread and waits for it (the program's exit sequence), but not while it
    // runs the search-started handlers (the plug-ins' code, which holds no lock of the index): a
    // handler that takes long does not hold up the end, and once it returns the thread ends
    // without scanning. True when the thread has ended.
    bool StopQueryThread();

    // The events. Arguments are valid during the call only; SearchFinished's handler may take the
    // result ids (move them out): the engine drops them after the event. Those ids may borrow the
    // column order's (an empty text listing every record): they are read under
    // VisibleResultIdsLock (result_list.h), which the order's edits hold.
    EventSlot<int32_t> RecordCount;                         // record count after a load or rebuild
    EventSlot<std::u16string_view> DriveIndexing;           // before each root of a rebuild
    EventSlot<const Stopwatch&> IndexBuilt;                 // after the last root, before the save
    // In IndexBuilt's place when folders could not be read for a cause other than access rights
    // (a read error, no descriptors or memory left): their count, and the first one's path and
    // cause ("/path/: Input/output error").
    EventSlot<const Stopwatch&, int64_t, std::u16string_view> IndexIncomplete;
    EventSlot<int32_t, std::u16string_view> SearchStarted;  // serial, text
    // serial, text, result ids (plug-in rows first), the search's stopwatch
    EventSlot<int32_t, std::u16string_view, IdList&, const Stopwatch&> SearchFinished;
    // Before SearchFinished of a search over millions of records: the rows its answer begins
    // with, a screenful, to show at once. The same arguments; not raised for every search.
    EventSlot<int32_t, std::u16string_view, std::vector<int32_t>&, const Stopwatch&> SearchFirstRows;

  private:
    // RunQuery; with markAnswered false LastQuerySerial is left alone, so that the query thread
    // still answers the serial when it has not yet done so.
    void RunQueryFor(std::u16string_view text, int32_t serial, int32_t dropExtraRows,
                     int32_t raiseSearchStarted, bool markAnswered);
    void BuildThreadMain();
    void QueryThreadMain(EngineThread& thread);
    // Waits (holding QueryLock through `hold`) until a search is due or a stop is requested;
    // meanwhile frees the kept result lists once no search came for spareListsKeptFor.
    void WaitForQuery(EngineThread& thread, std::unique_lock<std::mutex>& hold);
    // Lets the query thread see lists handed to the pool outside its own searches.
    static void WakeForSpareLists();
    // Rebuilds the table from the roots; with `save` it is saved to the database file (and bound
    // to it), otherwise it lives in memory only. Without rights, a restart with them is offered
    // before the build for roots read faster with rights. Returns how many folders could not be
    // read when rights would read them (0 with rights, or when the first question was asked).
    size_t RebuildDatabase(bool save);
    // After a build that could not read folders for want of rights: the question that offers
    // them, or, where it cannot be offered, a line on the error output.
    void OfferUnreadFoldersRestart(size_t unreadFolders);
    // Asks `question`; on Yes starts the program again with rights and "-newdb" and, once that
    // started, ends this process (true). Otherwise says so with `failed` and returns false.
    bool OfferRestartWithRights(std::u16string_view question, std::u16string_view failed);
    // Every record of TypeFilter, in column order (inColumnOrder) or table order. With mayLend,
    // a list that is the whole column order borrows its ids (LendSortOrder) instead of a copy.
    IdList ListAll(bool inColumnOrder, bool mayLend);
    Stopwatch StartStopwatch() const;
    // Compares the loaded or just built table with the disk, hands the differences on, waits
    // until they are applied and, after a load, says so in the hint bar. Ends early on a stop
    // request.
    void CatchUp(bool afterBuild, bool quiet = false);
    // Runs the catch-up now and then while the changes cannot be watched, until the stop.
    void CatchUpWhileUnwatched();
    // The kept result lists, and what the threads of the start have freed, go back to the system.
    void GiveBackStartMemory();
    // A catch-up that did not see its changes applied leaves the folders it compared with
    // times that may claim more than their records hold: they are marked unconfirmed, so that
    // the next start reads them again. Once nothing else writes the table.
    void ForgetUnconfirmedFolders();
    // Writes `table` (the file table, its reader or writer lock held) to its file when it is bound
    // to one and changed. 1 saved. A failure is told with the system's cause (TellNotSaved).
    int32_t SaveBoundTable(MemTable& table);
    // A save that failed is said on the error output each time, and once in the window until a
    // save succeeds again; the table stays changed for the next save.
    void TellNotSaved(int cause);
    void TellSaved();

    EngineServices services_;
    std::unique_ptr<文件变化管理> changeManager_;
    std::u16string databasePath_;
    std::optional<FileOwner> databaseOwner_;  // set by SetDatabaseLocation
    std::vector<std::u16string> driveLetters_;
    bool exitRequested_ = false;    // the elevated instance took over; the build stops
    bool rightsOffered_ = false;    // the rebuild asked whether to start with rights (build thread)
    int32_t listAllWhenEmpty_ = 1;  // an empty text lists every record of the type filter
    图标缓存 iconCache_;
    std::atomic<bool> stoppable_{false};  // past its load or walk: the table is whole
    std::atomic<bool> walking_{false};    // a rebuild's walk runs
    std::atomic<bool> caughtUp_{false};
    std::atomic<bool> saveFailureSaid_{false};  // the window was told of a failed save
    std::atomic<int64_t> catchUpsDone_{0};
    std::atomic<bool> unwatched_{false};  // the engine's own manager could not watch
    std::mutex unconfirmedLock_;
    std::vector<std::u16string> unconfirmedFolders_;  // guarded by unconfirmedLock_
    EngineThread buildThread_;
    EngineThread queryThread_;
    std::atomic<bool> inSearchStarted_{false};  // the query thread runs SearchStarted's handlers
    EngineThread unwatchedThread_;  // the catch-ups that stand in for watching
};

}  // namespace tolvane
