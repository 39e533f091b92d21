// The content-search window: opened over the host's main window for the file rows selected in
// its result list; the user types a query, picks an encoding and starts or stops the search.
// The result tree shows one node per searched file with a progress bar and one child per
// matching line; a file without a match leaves the tree when it is finished. A file keeps at
// most kMaxMatchNodes match nodes (and the whole tree kMaxTreeMatchNodes): past them its matches
// are only counted, and a last child tells how many more there were, so that a search with
// millions of hits costs the window a bounded number of nodes and of memory.
//
// A file that could not be searched to its end keeps its node, with a last child saying why, and
// the final message counts such files: no file is passed over without a word.
//
// Threads: everything runs on the UI thread except the search handlers, which run on the
// search's worker and waiter threads. The worker never waits for the window: it queues the
// tree's changes (TreeFeed), which the UI thread applies in batches on its 100 ms timer (at most
// kTreeNodesPerTurn nodes a turn, the next turn a turn's time later, sooner than the timer while
// more are waiting) and all of them, turn by turn, before the final status. The waiter reaches the window through the host's UI-thread
// call. The object is not copyable; destroying it stops the search and joins its threads first.
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/contentscan/content_scan_host.h"
#include "plugins/contentscan/file_state_table.h"
#include "plugins/contentscan/search_task_manager.h"
#include "plugins/contentscan/tree_feed.h"

class QComboBox;
class QLineEdit;
class QObject;
class QPushButton;
class QTimer;
class QTreeWidget;
class QWidget;

namespace tolvane::contentscan {

// The most match nodes one file keeps, and the whole tree keeps.
inline constexpr int32_t kMaxMatchNodes = 5000;
inline constexpr int64_t kMaxTreeMatchNodes = 100000;

// The most nodes one turn of the status timer puts into the tree, so that the window's loop
// answers between two turns however fast the search queues them; the rest follow on the next
// turns. (The nodes of a turn go in with one insertion per file shown already, and one for the
// new files.)
inline constexpr int64_t kTreeNodesPerTurn = 5000;

// The most file nodes opened as their matches arrive: past them a file's matches are shown when
// the user opens its node (the view lays out every open node's rows at each turn).
inline constexpr int kOpenedFileNodes = 1000;

// The layout's file name, under the program folder.
inline constexpr std::u16string_view kSearchWindowLayout = u"UI/搜寻文件内容.xml";

class ContentSearchWindow {
  public:
    // `layoutPath` is the Designer file the window is built from each time it opens.
    ContentSearchWindow(ContentScanHost& host, std::u16string layoutPath,
                        TickClock clock = SystemTickClock());
    ~ContentSearchWindow();
    ContentSearchWindow(const ContentSearchWindow&) = delete;
    ContentSearchWindow& operator=(const ContentSearchWindow&) = delete;

    // The menu command: opens the window over the selected file rows (UI thread).
    void OpenSearchWindow();
    // Start (sender is the start button) or stop (the stop button).
    void OnStartStopClick(QObject* sender);
    // The window is asked to close; true when the close is refused (a search runs).
    bool OnSearchWindowClose();
    // Every 100 ms while the window exists: apply the queued tree changes, redraw the tree, show
    // the status while searching.
    void OnStatusTimer();

    // The search's handlers (worker thread, except OnAllTasksDone on the waiter thread).
    int32_t OnFileTaskStarted(std::u16string_view path);
    int32_t OnFileFailed(std::u16string_view path, std::u16string_view reason);
    int32_t OnFileProgress(std::u16string_view path, double percent);
    int32_t OnLineMatched(std::u16string_view path, std::u16string_view group, int64_t lineNumber,
                          std::u16string_view line);
    int32_t OnAllTasksDone();

    // Stops the search, joins its threads and closes the window: before the plug-in goes away.
    void Shutdown();

    bool IsOpen() const { return windowOpen_; }
    QWidget* window() const;
    SearchTaskManager& manager() { return manager_; }
    FileStateTable& fileStates() { return fileStates_; }
    const std::vector<std::u16string>& files() const { return fileRecordList_; }
    // The text of a file node's child, from its line number, group text and line.
    static std::u16string MatchNodeText(int64_t lineNumber, std::u16string_view group,
                                        std::u16string_view line);
    // The last child of a file whose matches went past the nodes it keeps.
    static std::u16string MoreMatchesText(int64_t more);
    // The final message of a search the user stopped, with the matching lines found by then.
    static std::u16string StoppedText(int64_t matches);
    // The last child of a file that could not be searched to its end.
    static std::u16string FailureNodeText(std::u16string_view reason);
    // The final message: done or stopped, and how many files could not be searched to the end.
    static std::u16string FinalText(bool stopped, int64_t matches, int64_t failedFiles);

  private:
    struct Elements;

    bool LoadWindow();
    void CollectSelectedFiles();
    void SetTitle(std::u16string_view title);
    void StartSearch();
    void ForgetWindow();
    // The matches of `path` counted on the worker and not yet in its state (then 0 again).
    int32_t TakeUncountedMatches(std::u16string_view path);
    // Applies the queued tree changes, up to `nodeLimit` nodes; while more are left another
    // turn follows (as a queued call, so the loop answers in between). True when changes are
    // left. UI thread only.
    bool ApplyTreeChanges(int64_t nodeLimit = kTreeNodesPerTurn);

    ContentScanHost& host_;
    std::u16string layoutPath_;
    std::unique_ptr<Elements> ui_;
    bool windowOpen_ = false;
    std::vector<std::u16string> fileRecordList_;
    FileStateTable fileStates_;
    TreeFeed feed_;
    // A turn of ApplyTreeChanges is queued; UI thread only.
    bool turnQueued_ = false;
    // The timer's turns wait until then (see ApplyTreeChanges); UI thread only.
    std::chrono::steady_clock::time_point nextTurn_;
    // Match nodes queued in this search, all files together.
    std::atomic<int64_t> queuedMatchNodes_{0};
    // Matching lines found in this search.
    std::atomic<int64_t> matchesFound_{0};
    // Files of this search that could not be searched to their end.
    std::atomic<int64_t> failedFiles_{0};
    // The user stopped this search; UI thread only.
    bool stoppedByUser_ = false;
    // Worker thread only: the matches of the file being searched past the nodes it keeps, added
    // to its state at its next progress report, so that a file with millions of matching lines
    // takes the state's lock once per report rather than once per line (the window's drawing
    // takes the same lock and must not wait behind a worker that lost its processor).
    std::u16string countingPath_;
    int32_t uncountedMatches_ = 0;
    bool countingOnly_ = false;
    // Last, so that it goes first: its threads call the members above.
    SearchTaskManager manager_;
};

}  // namespace tolvane::contentscan
