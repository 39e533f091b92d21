// Application: the program's one application object, which wires the parts together. It owns
// the search engine, the plug-ins, the search window (SearchWindow), the tray icon and the
// window's end of the notice channel; it makes the plug-in host's subscription to the engine's
// searches (SearchSubscription: the window learns of their results by the results notice) and
// binds the engine's other events; and it runs the whole life of the program in Start: the
// single instance, settings and filters, the window from its layout file, the tray icon, the
// engine's threads and the plug-ins, the UI loop, and the ordered exit.
//
// Construct it on the UI thread once the QApplication exists. Every handler runs on the UI thread,
// except the engine's event handlers (the window title while the index is built, the sort by
// priority after the record count), which run on the engine thread that raises them, touch no
// widget and reach the window through notices or XC_CallUiThread.
// Not copyable.
#pragma once

#include <QAction>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/index/search_engine.h"
#include "app/pluginhost/plugin_manager.h"
#include "app/ui/exit_deadline.h"
#include "app/ui/search_window.h"
#include "uikit/tray_icon.h"
#include "uikit/ui_thread.h"
#include "util/stopwatch.h"

class QWidget;

namespace tolvane {

class SearchSubscription;
class WindowNoticeReceiver;

// What the application asks of the system; tests replace members. Empty members get the
// program's behaviour (FillDefaults).
struct ApplicationServices {
    std::function<void(int code)> exitProcess;                // ends the process at once
    std::function<std::unique_ptr<TrayIcon>()> createTray;  // the notification-area icon
    std::function<void(QWidget* window, bool above)> setTopmost;
    std::function<bool()> foregroundIsOwn;  // the focused window is one of the program's
    std::string programFolder;              // ends in "/"; Config/, UI/, Plugins/ are in it
    EngineServices engine;
    // How long each stage of the end may wait (for the UI loop, for the workers to stop, for the
    // plug-ins), and how long the save at the end may go without progress (a save that still
    // writes is never cut short: the session's own bound is its outer one), before the process
    // is ended at once without saving (ExitDeadline).
    std::chrono::milliseconds endWaitLimit{5000};
    std::chrono::milliseconds saveWaitLimit{15000};

    void FillDefaults();
};

// Tray menu commands.
inline constexpr int32_t kTrayCommandShow = 1;
inline constexpr int32_t kTrayCommandOptions = 2;
inline constexpr int32_t kTrayCommandExit = 3;

// The exit status of an end that is not known to have saved the index (every save at the end
// failed, each named on the error output, or a stage of the end passed its time limit before the
// save was done): the database keeps its last save, and the changes since are lost.
inline constexpr int kIndexNotSavedExitCode = 4;
// The exit status of an end a plug-in caused while it loaded (it called exit()), with the index
// saved or, still loading, left as it was last saved.
inline constexpr int kPluginEndedLoadExitCode = 1;
// The stages of the end, as the exit deadline names them.
inline constexpr char kLoopStage[] = "the window's loop to end";
inline constexpr char kThreadsStage[] = "the index's threads to stop";
inline constexpr char kSaveStage[] = "the save of the index";
// How long the save retried by EndProcess may take.
inline constexpr std::chrono::milliseconds kRetriedSaveLimit{15000};

// Ends the process once Start has returned and the Application is gone: the index is written
// back if it changed after the exit sequence's save (or that save failed), the output streams
// are flushed, and the process ends with `code`, or with kIndexNotSavedExitCode in place of 0
// when the index is still not written, without running the destructors of static
// objects, which would only hand back, piece by piece, memory the end of the process frees at
// once (the index's tables take a noticeable time on a loaded machine). The save retried here has
// a limit of its own on no progress (`saveLimit`), past which the process ends with
// kIndexNotSavedExitCode.
// In a build that checks for leaks it returns `code` instead, for main to return: that check
// looks at what is left after the static objects were destroyed.
int EndProcess(int code, std::chrono::milliseconds saveLimit = kRetriedSaveLimit);

// For the program's exit(), which takes the C library's place for every caller in the process:
// while an Application's Start runs (from its single-instance lock to its exit sequence), an
// exit() on any thread (the window system on a broken connection, a library, a plug-in) ends the
// program in order from there instead (EndFromAnyThread), before any static object is destroyed
// under the threads that still use it, and never returns; a plug-in that does it while it loads
// is named ("a plug-in ended the process while loading: FILE") and the end's status is
// kPluginEndedLoadExitCode. Once the exit sequence has run, an exit() on another thread than
// the UI thread waits for the UI thread's end (it never returns); otherwise it returns, and
// exit() goes on as usual. In a child forked from the program (no exec) it returns at once:
// nothing of the program's end runs there (the program's exit() ends such a child itself, with
// its status). The program's quick_exit() calls it too.
void OnExitCalled();

class Application {
  public:
    explicit Application(ApplicationServices services = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The whole life of the program; returns 0 after the ordered exit. The early ends (a second
    // instance, an unparseable settings file, exit while the index is being built) end the
    // process through services.exitProcess instead. The switches must have been read already
    // (RegisterAutoStart, startup.h).
    int32_t Start();

    // Pieces of Start, in their order.
    void BuildMainWindow(const QString& layoutPath = QStringLiteral("UI/窗口.xml"),
                         const QString& rowTemplatePath = QStringLiteral("UI/表项布局.xml"));
    void ShowMainWindowAtStart(bool hidden);
    void AddTrayIcon();
    void StartEngineAndPlugins();
    // The plug-in host's side of start and exit: the window's services for the host (before the
    // plug-ins load, after the window was built), the plug-ins of `folder` (ends in "/") with the
    // engine connected, and at exit, once the engine's threads stopped, the plug-ins released
    // (their code stays until the process ends: their threads may still run it) and the host
    // disconnected from engine and window.
    void InstallHostWindow();
    void LoadPlugins(std::u16string_view folder);
    void ReleasePlugins();
    // One notification naming every file left out as untrusted, when there is any, and one for
    // a settings file this run leaves as it is (SettingsFileKept) and one for the filters that
    // could not be used (FilterFileProblems).
    void ShowUntrustedFiles();
    // The ordered end on the UI thread once its loop ended: the engine's threads stop, the index
    // is saved, the plug-ins are let go. Returns 0, or ends the process through exitProcess
    // where a load or a walk still runs.
    int32_t RunExitSequence();
    // The same end from any thread, for the ends that cannot wait for the UI loop (the display
    // lost, an exit() in a library or a plug-in, a UI thread that does not come back to its
    // loop): the engine's threads stop in the exit sequence's order (the middle-button watch
    // only when this is the UI thread), the index is saved, and the process ends through
    // exitProcess with `status`, or kIndexNotSavedExitCode when the index is not known to be
    // saved; each stage within its time limit. Returns at once when another end is under way (the
    // caller then waits for that end), else only where exitProcess returns (tests).
    void EndFromAnyThread(std::string_view why, int status = 0);

    // --- tray and popup commands ---
    void OnTrayIcon(TrayEvent event);
    // A command of the tray menu, else of the search box's menu, else of the result menu.
    void OnPopupCommand(int32_t id);
    // The exit command: ExitRequested, the tray icon removed, the window closed for good.
    void ExitCommand();

    // --- the parts ---
    SearchWindow& Window() { return window_; }
    SearchEngine& Engine() { return engine_; }
    PluginManager& Plugins() { return plugins_; }
    // Whether the exit command ran (or the session asked to end): a close then goes through.
    bool ExitRequested() const { return exitRequested_; }
    // False where the desktop has no tray host.
    bool TrayShown() const { return trayShown_; }

    // The path of a file in the program's folder.
    std::u16string ProgramFile(std::u16string_view relative) const;

  private:
    void BindEventTable();
    // True for the first end to ask (RunExitSequence, EndFromAnyThread): only one end runs.
    bool ClaimEnd() {
        if (endClaimed_.exchange(true)) return false;
        endThread_.store(std::this_thread::get_id());
        return true;
    }
    // The end's common stages, each armed on `deadline`: the engine's threads stop in one order,
    // then the index is saved (indexSaved_ tells how that went). False where a load or a walk
    // still runs: the end then comes at once, the database as it was last saved.
    bool StopThreadsAndSave(ExitDeadline& deadline, bool onUiThread);
    // The status of an end that meant `status`: kIndexNotSavedExitCode unless the index is known
    // to be saved.
    int EndStatus(int status) const { return indexSaved_.load() ? status : kIndexNotSavedExitCode; }
    // An end's deadline passed during `stage`: the process ends at once, saying whether the
    // index was saved, with EndStatus(status).
    void EndCutShort(const std::string& stage, int status);
    // The engine's build events, on its build thread: the window title through notices.
    void OnDriveIndexing(std::u16string_view root);
    void OnIndexBuilt(const Stopwatch& stopwatch);
    // A build that could not read `folders` folders (the first: "path: cause") for a cause
    // other than access rights.
    void OnIndexIncomplete(const Stopwatch& stopwatch, int64_t folders, std::u16string_view first);
    // The tray came (the icon is in it) or went: the menu 程序 and closing follow it.
    void OnTrayShownChanged(bool shown);

    ApplicationServices services_;
    // Armed by the end request; it also bounds the teardown of the members below.
    ExitDeadline exitDeadline_;
    UiThreadChannel uiChannel_;  // XC_CallUiThread reaches this thread while the object lives
    SearchEngine engine_;
    PluginManager plugins_;  // loaded after the engine started, released after its threads ended
    SearchWindow window_;    // built by BuildMainWindow
    std::shared_ptr<WindowNoticeReceiver> notices_;
    std::unique_ptr<SearchSubscription> searches_;  // the host's hold on the engine's searches
    std::unique_ptr<TrayIcon> tray_;
    bool trayShown_ = false;
    QPointer<QAction> programMenu_;  // the menu bar's 程序, there while no tray is
    QPointer<QWidget> noTrayNote_;   // the popup saying there is no tray, while it shows
    bool exitRequested_ = false;
    std::atomic<bool> endClaimed_{false};
    std::atomic<std::thread::id> endThread_{};  // the thread that carries the end out
    // The end's save left nothing unsaved (or a load cut short left the database as it was).
    std::atomic<bool> indexSaved_{false};
    // The end left the engine's query thread in a plug-in's search handler.
    std::atomic<bool> queryLeftInPlugin_{false};
};

}  // namespace tolvane
