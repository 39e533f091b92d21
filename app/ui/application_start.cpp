// The life of the program: Start from the single instance to the UI loop, and the ordered exit.
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <qguiapplication_platform.h>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QWidget>
#include <mimalloc.h>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include "app/core/settings.h"
#include "app/index/table/file_filters.h"
#include "app/index/table/file_table.h"
#include "app/pluginhost/plugin_host.h"
#include "app/pluginhost/plugin_manager.h"
#include "app/ui/application.h"
#include "app/ui/desktop_hooks.h"
#include "app/ui/notice_receiver.h"
#include "app/ui/notification_popup.h"
#include "app/ui/startup.h"
#include "app/ui/window_services.h"
#include "app/ui/window_settings.h"
#include "platform/fatal_signal_note.h"
#include "platform/file_trust.h"
#include "platform/forked_child.h"
#include "platform/message_box.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"
#include "platform/x11/display_loss.h"
#include "uikit/layout.h"
#include "uikit/notify_popup.h"
#include "uikit/quit_signals.h"
#include "uikit/svg_image.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

// Longer than any end takes: memory freed during the end is not handed back before it.
constexpr long kKeepFreedMemoryMs = 3600 * 1000;

// The application whose Start runs, for the ends that do not pass through its exit sequence.
std::atomic<Application*> g_running{nullptr};
// Set once the exit sequence has run: the end of the process then writes the index back itself.
std::atomic<bool> g_exitSequenceDone{false};
std::atomic<std::thread::id> g_uiThread{};

// Whether the index holds changes its database does not: a save of it failed.
bool IndexLeftUnsaved() {
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    return table.AutoSave() && table.IsDirty();
}

// While the program ends, a fatal signal names that stage, and the plug-in whose code faulted
// (plug-ins' threads may still run). The note stays until the process ends.
void NoteTheEnd() {
    static FatalSignalNote* note = new FatalSignalNote("ending the program");
    (void)note;
}

// Ends the process from whichever thread gets here, as the exit sequence would (the engine's
// threads stop, the index is saved), before the destructors of static objects run while other
// threads still use them. The first thread to get here ends the process; any other waits for
// that end, which has time limits of its own.
[[noreturn]] void EndOutsideTheLoop(const char* why, int status) {
    if (Application* app = g_running.load()) app->EndFromAnyThread(why, status);
    // Past the exit sequence the UI thread ends the process itself (EndProcess, bounded): if this
    // is that thread, it does so from here.
    if (g_running.load() == nullptr && std::this_thread::get_id() == g_uiThread.load()) {
        // (EndProcess returns only in a build that checks for leaks: its status still holds.)
        const int status = EndProcess(0);
        std::fflush(nullptr);
        _exit(status);
    }
    EngineThread::ParkForever();
}

// The display is gone (the X server or the Wayland compositor ended, or a log-out did not ask
// first): like the session's end.
[[noreturn]] void EndWithoutDisplay() {
    EndOutsideTheLoop("the display is gone", 0);
}

}  // namespace

void OnExitCalled() {
    // A child forked from the program (a plug-in's helper, without exec) is not the program: its
    // exit() is the C library's, with its own status, and nothing of the program's end runs
    // there (its threads are not in that process; the window system's connection is the
    // program's).
    if (InForkedChild()) return;
    // Past the exit sequence the UI thread ends the process (the Application's teardown, then
    // EndProcess, each bounded): an exit() on another thread meanwhile (a plug-in's thread, which
    // runs until the process ends) would destroy static objects under that teardown and its
    // retried save, and end the process with the caller's status before that save is done. It
    // waits for the UI thread's end instead.
    if (g_exitSequenceDone.load()) {
        if (std::this_thread::get_id() != g_uiThread.load()) EngineThread::ParkForever();
        return;
    }
    if (g_running.load() == nullptr) return;
    const std::u16string loading = PluginManager::FileBeingLoaded();
    if (!loading.empty()) {
        std::fprintf(stderr, "Tolvane: a plug-in ended the process while loading: %s\n",
                     Utf16ToUtf8(loading).c_str());
        EndOutsideTheLoop("a plug-in called exit()", kPluginEndedLoadExitCode);
    }
    EndOutsideTheLoop("exit() was called (by the window system, a library or a plug-in)", 0);
}

namespace {

// From the end request on, memory a thread frees stays with the process: the end of the process
// hands all of it back at once, while handing it back page by page, as the program does while
// it runs (main.cpp), makes each thread that stops on the way out a long run of system calls,
// each of which waits for every processor the program's threads ran on (a second or more on a
// saturated machine).
void KeepFreedMemoryUntilTheEnd() {
    mi_option_set_enabled(mi_option_abandoned_page_decommit, false);
    mi_option_set(mi_option_decommit_delay, kKeepFreedMemoryMs);
    mi_option_set(mi_option_segment_decommit_delay, kKeepFreedMemoryMs);
}

// The program's own icon; without the resource file, the theme's search icon; without that
// either, the style's own, which always exists: a tray icon without a picture is not shown, and
// with no window it is the only way left to end the program.
QIcon ProgramIcon() {
    QIcon icon = LoadIcon(QStringLiteral(":/500"));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("system-search"));
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
    return icon;
}

}  // namespace

int EndProcess(int code, std::chrono::milliseconds saveLimit) {
    // The retried save is a stage of the end as well: it never runs unbounded.
    ExitDeadline bound([](const std::string& stage) {
        std::fprintf(stderr,
                     "tolvane: the end waited too long for %s; ending at once without saving the "
                     "index (the database keeps its last save)\n",
                     stage.c_str());
        std::fflush(nullptr);
        _exit(kIndexNotSavedExitCode);
    });
    bound.ArmWhileProgressing(saveLimit, kSaveStage, ReplacementProgress);
    {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        if (table.AutoSave() && table.IsDirty() && table.SaveFile() != 1 && code == 0) {
            std::fprintf(stderr,
                         "tolvane: the index could not be saved; its changes since the "
                         "last save are lost (exit status %d)\n",
                         kIndexNotSavedExitCode);
            code = kIndexNotSavedExitCode;
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    return code;
#else
    std::fflush(nullptr);
    _exit(code);
#endif
}

int32_t Application::Start() {
    // The switches were read, and an auto-start request carried out, before the window system
    // was opened (RegisterAutoStart in the program's main).
    std::string lockProblem;
    InstanceLock lock = TakeSingleInstanceLock(&lockProblem);
    // The runtime folder two starts see may differ (one with XDG_RUNTIME_DIR, one without): the
    // lock beside the database is the one no two programs that would write it can both hold.
    if (lock == InstanceLock::Acquired) {
        std::string note;
        lock = TakeDatabaseLock(Utf16ToUtf8(engine_.PlaceDatabase()), &note);
        if (lock == InstanceLock::Unavailable) lockProblem = note;
        if (lock == InstanceLock::Acquired && !note.empty())
            std::fprintf(stderr, "Tolvane: no lock beside the database: %s\n", note.c_str());
    }
    switch (lock) {
        case InstanceLock::Acquired:
            break;
        case InstanceLock::HeldElsewhere:
            ShowMessageBox(u"信息:",
                           u"程序已经运行,不可重复运行,请按下鼠标中键激活,或者再托盘菜单中双击!",
                           MessageIcon::Warning);
            services_.exitProcess(0);
            return 0;
        case InstanceLock::Unavailable:
            // Without the lock a second start could not tell that this one runs, and two
            // programs would write one database.
            std::fprintf(stderr, "Tolvane: no private place for the single-instance lock (%s); "
                                 "not starting.\n",
                         lockProblem.c_str());
            ShowMessageBox(u"信息:", u"无法确保只运行一个实例, 程序不启动: " + Utf8ToUtf16(lockProblem),
                           MessageIcon::Error);
            services_.exitProcess(1);
            return 1;
    }
    // The session's end may come while the program starts: from here on it is told to the UI
    // loop, which runs the program's own exit once it runs. The end's time limit starts with the
    // signal itself, so that it holds even when the UI thread never comes back to its loop (a
    // plug-in's load that never returns, a window system that never answers).
    QuitSignalWatch quitSignals([this] { ExitCommand(); }, [this] {
        exitDeadline_.ArmUnlessArmed(services_.endWaitLimit, kLoopStage);
    });
    // From here on every end, whatever thread it starts on, goes through the same order (the
    // display lost, exit() anywhere: OnExitCalled).
    g_uiThread.store(std::this_thread::get_id());
    MarkProgramProcess();
    g_running.store(this);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    SetDisplayLostHandler(&EndWithoutDisplay, x11 != nullptr ? x11->display() : nullptr);
    // The display's loss is watched by a thread of its own: the UI thread may not come back to
    // its loop (a plug-in's load that never returns) while the helpers' own connections, which
    // break with it, end only their helpers. Without an X display there is nothing to watch.
    if (x11 != nullptr && x11->display() != nullptr) {
        WatchDisplayConnection(DisplayFileDescriptor(x11->display()));
        // A child forked from the program (a plug-in's helper) that outlives it would keep the
        // display's connection open, and with it the program's windows and tray icon.
        CloseInForkedChild(DisplayFileDescriptor(x11->display()));
    }
    InitHostSdk();
    LoadSettings(ProgramFile(u"Config/设置.json"));
    LoadFileTypeFilters(ProgramFile(u"Config/筛选器.json"));

    const QString folder = QString::fromStdString(services_.programFolder);
    InitKit();
    LoadResource(folder + QStringLiteral("UI/resource.res"));
    LoadStyle(folder + QStringLiteral("UI/style.css"));
    DesktopHooks::BuildProgramFileTypes(window_.ProgramFileTypes());
    if (!DesktopHooks::InstallMiddleButtonWatch(window_))
        ShowMessageBox(u"信息:", u"安装监听鼠标中键失败!", MessageIcon::Error);

    BuildMainWindow(folder + QStringLiteral("UI/窗口.xml"), folder + QStringLiteral("UI/表项布局.xml"));
    window_.StartUiTimer();
    QWidget* window = window_.MainWindow();
    if (IsHideOnFocusLoss() != 0) SetTrayWindowStyle(window);
    if (window != nullptr) window->setWindowTitle(QStringLiteral("Tolvane - 1"));
    int32_t width = 0;
    int32_t height = 0;
    LoadWindowSize(width, height);
    // Within the screen it opens on: a size kept from a larger screen or a smaller scale would
    // reach past its edges.
    ResizeWithinScreen(window, QSize(width, height));

    // An end request that came while a box of the start was open ended that box's loop (the exit
    // command ends every loop running); the UI loop, started afresh, would not know of it. The
    // program ends here instead, before its engine starts.
    if (!exitRequested_) {
        AddTrayIcon();
        ShowMainWindowAtStart(CommandLineTable.GetBool(kStartHiddenSwitch));
        StartEngineAndPlugins();

        // Log-out asks first (the session's save request), then ends the program by a signal.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                         [this] { exitRequested_ = true; });
        // The same for a box a plug-in showed while it was loaded.
        if (!exitRequested_) QApplication::exec();
    }
    KeepFreedMemoryUntilTheEnd();
    const int32_t result = RunExitSequence();
    g_exitSequenceDone.store(true);
    g_running.store(nullptr);
    return result;
}

void Application::AddTrayIcon() {
    tray_ = services_.createTray();
    tray_->onEvent = [this](TrayEvent event) { OnTrayIcon(event); };
    tray_->onShownChanged = [this](bool shown) { OnTrayShownChanged(shown); };
    // Without a tray its menu's exit command is in the menu bar, and the window stays reachable
    // (ShowMainWindowAtStart, OnMainWindowClose); the menu is there while no tray is.
    if (QMenuBar* bar = window_.MenuBar()) {
        QMenu* menu = bar->addMenu(QStringLiteral("程序"));
        QObject::connect(menu->addAction(QStringLiteral("退出程序")), &QAction::triggered, bar,
                         [this] { ExitCommand(); });
        programMenu_ = menu->menuAction();
    }
    trayShown_ = tray_->Add(ProgramIcon(), QStringLiteral("Tolvane"));
    if (programMenu_) programMenu_->setVisible(!trayShown_);
    if (trayShown_) return;
    std::fputs("Tolvane: the desktop has no system tray (yet); until one comes, closing the "
               "window minimises it, and the menu 程序 holds the exit command.\n",
               stderr);
}

void Application::OnTrayShownChanged(bool shown) {
    if (exitRequested_ || shown == trayShown_) return;
    trayShown_ = shown;
    if (programMenu_) programMenu_->setVisible(!shown);
    if (shown) {
        if (auto* note = qobject_cast<NotifyPopup*>(noTrayNote_.data())) note->Dismiss();
        std::fputs("Tolvane: the system tray is there now; the icon is in it.\n", stderr);
    } else {
        std::fputs("Tolvane: the system tray went away; until it comes back, closing the window "
                   "minimises it, and the menu 程序 holds the exit command.\n",
                   stderr);
    }
}

void Application::ShowMainWindowAtStart(bool hidden) {
    QWidget* window = window_.MainWindow();
    if (window == nullptr) return;
    // Where there is no tray, a hidden window could not be reached: it is shown anyway.
    if (hidden && trayShown_) {
        window->hide();
        return;
    }
    ShowAndActivate(window);
    if (!trayShown_) {
        noTrayNote_ = ShowNotificationPopup(window, true, u"没有系统托盘",
                              u"关闭窗口只会将其最小化; 退出请使用菜单 \"程序\" 中的 \"退出程序\".",
                              3, nullptr, u"", true, false);
    }
}

void Application::StartEngineAndPlugins() {
    SetNoticeReceiver(notices_);
    engine_.SetDatabaseLocation();
    InstallHostWindow();
    LoadPlugins(ProgramFile(u"Plugins/"));
    if (QWidget* window = window_.MainWindow()) window->setWindowIcon(ProgramIcon());
    ShowUntrustedFiles();
}

void Application::InstallHostWindow() {
    SetHostWindow(std::make_shared<WindowServices>(window_, ProgramFile(u"")));
}

void Application::LoadPlugins(std::u16string_view folder) {
    ConnectPluginHost(&engine_);
    plugins_.LoadPlugins(folder);
}

void Application::ReleasePlugins() {
    plugins_.ReleasePlugins();
    DisconnectPluginHost();
    SetHostWindow(nullptr);
}

void Application::ShowUntrustedFiles() {
    // A settings file this run leaves as it is (app/core/settings.h) is named with what it means.
    if (QWidget* window = window_.MainWindow(); window != nullptr && !SettingsFileKept.empty()) {
        ShowNotificationPopup(window, true, u"配置文件不会写入", SettingsFileKept, 2, nullptr, u"",
                              true, false);
    }
    // Filters that could not be used, each named (the rest, or the built-in ones, are used).
    if (QWidget* window = window_.MainWindow(); window != nullptr && !FilterFileProblems.empty()) {
        std::u16string text;
        for (const std::u16string& problem : FilterFileProblems)
            text += (text.empty() ? u"" : u"\n") + problem;
        ShowNotificationPopup(window, true, u"筛选器有误", text, 2, nullptr, u"", true, false);
    }
    // Files that someone else could have written (plug-ins, layouts, the filter file), and
    // damaged plug-ins, were left out; each is named once.
    const std::vector<std::u16string> notes = TakeUntrustedFileNotes();
    if (notes.empty()) return;
    std::u16string text = u"以下文件可能被其他用户改过或已损坏, 没有使用:";
    for (const std::u16string& note : notes) text += u"\n" + note;
    std::fprintf(stderr, "Tolvane: %s\n", Utf16ToUtf8(text).c_str());
    if (QWidget* window = window_.MainWindow()) {
        ShowNotificationPopup(window, true, u"文件未使用", text, 4, nullptr, u"", true,
                              false);
    }
}

bool Application::StopThreadsAndSave(ExitDeadline& deadline, bool onUiThread) {
    // A worker stuck in a system call (a file system that no longer answers), or a thread waiting
    // for a lock it holds, must not keep the process alive: past the limit the process ends
    // without saving, and the database keeps its last save, whole.
    deadline.Arm(services_.endWaitLimit, kThreadsStage);
    // The watch is the UI thread's: another thread leaves it (it only hands presses to the loop).
    if (onUiThread) DesktopHooks::RemoveMiddleButtonWatch();
    // The build thread ends first once its table is whole (a rebuilt one saved by it): the
    // catch-up after the load or build hands its changes to the file-change manager, and a stop
    // ends its wait for them at once.
    engine_.StopCatchUp();
    if (文件变化管理* changes = engine_.ChangeManager()) changes->Stop();  // thread, watcher, queue
    // A plug-in's search handler that runs long is not waited for (it holds nothing of the
    // index): the save goes on, and the process ends before the engine is taken down under it.
    queryLeftInPlugin_ = !engine_.StopQueryThread();
    engine_.IconCache().StopWorker();
    // A load or a walk still running would be cut short by the exit: end at once, saving
    // nothing, so the partly built table never replaces the database (whose saves replace it
    // whole, so one cut short by this end leaves the old file). A load cut short loses nothing.
    if (engine_.IsBuilding() && !engine_.TableIsWhole()) {
        indexSaved_.store(!engine_.IsWalking());
        return false;
    }
    // A catch-up that began since (the load ended meanwhile) stops as well.
    engine_.StopCatchUp();
    // Nothing writes to the index any more: it is written back now, before the plug-ins and the
    // windows are taken down, so that a session's end that does not wait for those (the session
    // manager's kill after its grace time) still finds the database saved. A save that failed
    // leaves the table changed, and the end of the process tries once more.
    deadline.ArmWhileProgressing(services_.saveWaitLimit, kSaveStage, ReplacementProgress);
    engine_.SaveAtOnce();
    indexSaved_.store(!IndexLeftUnsaved());
    return true;
}

void Application::EndCutShort(const std::string& stage, int status) {
    std::fprintf(stderr, "tolvane: the end waited too long for %s; ending at once%s\n",
                 stage.c_str(),
                 indexSaved_.load() ? ""
                                    : " without saving the index (the database keeps its last "
                                      "save)");
    std::fflush(nullptr);
    // An end cut short before its save was done does not know the index saved: it says so by
    // its status, as a save that failed does.
    services_.exitProcess(EndStatus(status));
}

void Application::EndFromAnyThread(std::string_view why, int status) {
    if (!ClaimEnd()) {
        // The end's own thread met another end inside it (an exit() in what it called): it
        // cannot wait for itself, so the process ends now, as far as the end got.
        if (endThread_.load() != std::this_thread::get_id()) return;
        std::fprintf(stderr, "tolvane: %.*s during the end; ending at once\n",
                     static_cast<int>(why.size()), why.data());
        std::fflush(nullptr);
        services_.exitProcess(EndStatus(status));
        return;
    }
    NoteTheEnd();
    std::fprintf(stderr, "tolvane: %.*s; the index's threads stop and the index is saved\n",
                 static_cast<int>(why.size()), why.data());
    std::fflush(stderr);
    // A bound of its own: the application's may be what called this.
    ExitDeadline bound([this, status](const std::string& stage) { EndCutShort(stage, status); });
    const QCoreApplication* qt = QCoreApplication::instance();
    const bool onUiThread = qt != nullptr && QThread::currentThread() == qt->thread();
    // The UI loop may never run again (its thread is stuck, or it is this thread, in exit()):
    // threads waiting for it are released, so that they can stop.
    uiChannel_.Close();
    StopThreadsAndSave(bound, onUiThread);
    bound.Disarm();
    std::fflush(nullptr);
    services_.exitProcess(EndStatus(status));
}

int32_t Application::RunExitSequence() {
    // Another thread ends the process already (the display lost, an exit() elsewhere), with time
    // limits of its own: this one waits for that end.
    if (!ClaimEnd()) EngineThread::ParkForever();
    NoteTheEnd();
    if (!StopThreadsAndSave(exitDeadline_, true)) {
        services_.exitProcess(EndStatus(0));
        return 0;
    }
    // The plug-ins' code stays: their threads may still run it until the process ends.
    exitDeadline_.Arm(services_.endWaitLimit, "the plug-ins to be let go");
    ReleasePlugins();
    if (queryLeftInPlugin_) {
        std::fflush(nullptr);
        services_.exitProcess(EndStatus(0));
        return 0;
    }
    SetNoticeReceiver(nullptr);
    notices_->Detach();
    return 0;
}

}  // namespace tolvane
