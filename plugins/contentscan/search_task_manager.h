// The engine behind the content-search window: one task per file is queued on a worker pool;
// the worker reads each file line by line in the chosen encoding and tests every non-empty line
// with the host's compiled query. What happens is told through five events; a waiter thread
// raises the last one once no task is left and then stops the pool.
//
// Per file: missing, empty or ".doc" files are left out without an event; otherwise TaskStarted,
// then TaskFailed with the reason (the file cannot be opened, or its reading broke off: what it
// matched up to there was reported), or LineMatched per matching line, TaskProgress at most
// every 50 ms and a final TaskProgress of 100. So no file is passed over without a word.
//
// The query is compiled once per search, for all its files. A NUL in a line reaches the matcher
// and the handlers as U+FFFD (the matchers read a text up to its first NUL).
//
// A line longer than the reader's pieces is tested piece by piece, each piece starting with as
// many bytes of the one before as a match of the query can take (four per unit of the query
// text: no character of a match takes more, unless a "*" stands for it), so a match that spans
// a cut is found. A piece is reported as a matching line, with the line's number, unless the
// piece before was reported and what matches may lie wholly in the part they share: that part
// matches on its own and the rest of the piece does not.
//
// Thread-safety: AddSearchTask, StartSearch, JoinWaiter and Shutdown belong to one owning thread
// (the UI thread); StopSearch and GetSearchStatusText may be called from any thread. The file
// events run on the pool's worker thread, AllTasksDone on the waiter thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugins/contentscan/compiled_query.h"
#include "plugins/contentscan/line_reader.h"
#include "plugins/contentscan/worker_pool.h"
#include "util/event_slot.h"

namespace tolvane::contentscan {

// True when a task's progress percentage says it is done (a sum of parts may miss 100 by a hair).
bool IsHundred(double percent);

// The status line: "状态:{运行状态} \ 剩余任务:{剩余任务} \ 已执行:{执行数量} \  进度:{进度条}".
extern const std::u16string_view kSearchStatusTemplate;

class SearchTaskManager {
  public:
    using Text = std::u16string_view;

    // `maxLineBytes` bounds the pieces an overlong line is read in (see w_文件分割类).
    explicit SearchTaskManager(QueryCompiler compiler, TickClock clock = SystemTickClock(),
                               WorkerPool::ThreadStarter starter = {},
                               int64_t maxLineBytes = kMaxLineBytes);
    // Shutdown(false). Not copyable.
    ~SearchTaskManager();
    SearchTaskManager(const SearchTaskManager&) = delete;
    SearchTaskManager& operator=(const SearchTaskManager&) = delete;

    // (binding, path): the file is about to be opened.
    EventSlot<Text, Text> TaskStarted;
    // (binding, path, reason): the file could not be opened, or reading it broke off; the
    // reason is a text for the user.
    EventSlot<Text, Text, Text> TaskFailed;
    // (binding, path, start tick, percent 0-100); a result of 1 ends the file.
    EventSlot<Text, Text, int64_t, double> TaskProgress;
    // (binding, path, group text, line number from 1, line, start tick); 1 ends the file.
    EventSlot<Text, Text, Text, int64_t, Text, int64_t> LineMatched;
    // No task is left; the pool is stopped once the handler returns.
    EventSlot<> AllTasksDone;

    // A new search: JoinWaiter, AddSearchTask per file, StartSearch. Joining first keeps the
    // waiter of the previous search from stopping the new one.

    // Queues one file. The binding text travels with every event of the file.
    void AddSearchTask(Text query, Text path, Text binding, Text encodingName);

    // Starts the pool, then the waiter unless it still runs (1). 0 when the pool is busy, or a
    // thread could not be created; the queued files are dropped then.
    int32_t StartSearch();

    // Stops the pool: queued files are dropped, the file being read ends at its next line.
    // With `pumpMessages` the message pump runs while waiting. 1 when this call stopped it.
    int32_t StopSearch(bool pumpMessages) { return pool_.StopPool(pumpMessages); }

    // Waits for the waiter thread of an earlier search to end (pumping messages when asked, as
    // its AllTasksDone handler may wait for the calling thread's loop).
    void JoinWaiter(bool pumpMessages);

    // Stops the pool and joins both threads: nothing of a search runs after it.
    void Shutdown(bool pumpMessages);

    // Dispatches the waiting messages of the calling thread; used by the pumping waits.
    void SetMessagePump(std::function<void()> pump);

    bool IsBusy() const { return pool_.WorkerCount() != 0; }
    bool IsWaiterRunning() const { return waiterRunning_.load(); }
    // Not 0 once a stop of the pool has begun.
    int32_t StopCounter() const { return pool_.stopCounter(); }

    // The pool's handler for one task record; always 0 (never repeated).
    int32_t RunSearchTask(KeyValueTable& task);

    // Searches one file. 1 when it was opened and read (to its end or until stopped), 0 when it
    // was left out or failed.
    int32_t SearchFile(Text query, Text path, Text binding, Text encodingName);

    // The status template filled from the pool.
    std::u16string GetSearchStatusText();

  private:
    // The compiled query of the search and the texts its matches hold.
    struct QueryState {
        std::u16string text;
        std::unique_ptr<CompiledQuery> pattern;
        std::optional<std::vector<std::u16string>> required;
    };

    void WaitAllTasksDone();
    // The query compiled, or the one compiled for an earlier file of the search (the thread
    // that searches only).
    const QueryState& QueryFor(Text query);
    // Lets the compiled query go; only while no worker runs.
    void ForgetQuery();

    QueryCompiler compiler_;
    std::unique_ptr<QueryState> query_;
    TickClock clock_;
    int64_t maxLineBytes_;
    WorkerPool pool_;
    std::function<void()> pump_;
    std::thread waiter_;
    std::atomic<bool> waiterRunning_{false};
    std::mutex waiterLock_;
    std::condition_variable waiterEnded_;
};

}  // namespace tolvane::contentscan
