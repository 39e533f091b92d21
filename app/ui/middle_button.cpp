#include "app/ui/middle_button.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <cstdio>

#include "app/core/path_helpers.h"
#include "app/pluginhost/process_rows.h"
#include "app/pluginhost/source_services.h"
#include "app/results/source_process.h"
#include "app/ui/desktop_session.h"
#include "app/ui/notification_popup.h"
#include "app/ui/process_association.h"
#include "app/ui/search_window.h"
#include "platform/x11/middle_button_watch.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

std::atomic<SearchWindow*> g_watchedWindow{nullptr};
// Never destroyed: the watch's destructor joins its thread, which an exit() must not wait for.
std::unique_ptr<MiddleButtonWatch>& g_watch = *new std::unique_ptr<MiddleButtonWatch>;

// The program's name: its file name. A path that is not a Linux one is the Windows path of a
// program run under Wine, whose folders are parted by backslashes.
std::u16string ProgramName(std::u16string_view path) {
    std::u16string name = GetFileNamePart(path);
    if (!path.starts_with(u'/')) {
        const size_t backslash = name.rfind(u'\\');
        if (backslash != std::u16string::npos && backslash + 1 < name.size())
            name.erase(0, backslash + 1);
    }
    return name;
}

void CaptureSource(DesktopSession& desktop, intptr_t window) {
    const int64_t processId = window != 0 ? desktop.WindowProcessId(window) : 0;
    const std::u16string path = processId > 0 ? desktop.ProcessImagePath(processId) : u"";
    CaptureSourceProcess(window, processId, path, ProgramName(path));
}

void CentreOnPointerScreen(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // A window from a larger screen fits this one.
    const QSize fitted = window.size().boundedTo(area.size());
    if (fitted != window.size()) window.resize(fitted);
    const QRect frame = window.frameGeometry();
    window.move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

// The window manager kept the focus from the shown window (sway's default only marks it urgent):
// said once a window, in a notice that stays until closed, not in a box that every press would
// bring up again and that the same window manager would keep from the front as well.
void TellFocusRefused(QWidget& main) {
    static constexpr char kTold[] = "tolvaneFocusRefusalTold";
    if (main.property(kTold).toBool()) return;
    main.setProperty(kTold, true);
    std::fputs("Tolvane: the window manager did not give the search window the focus (it may "
               "have marked it urgent instead); click the window to type in it. For the middle "
               "button to bring it to the front, let the window manager grant a program's "
               "activation requests (sway: focus_on_window_activation focus).\n",
               stderr);
    ShowNotificationPopup(&main, true, u"激活窗口失败!",
                          u"窗口管理器没有把焦点交给搜索窗口 (可能只把它标为需要注意), 点一下窗口即可"
                          u"输入. 要让鼠标中键直接给出窗口, 请让窗口管理器接受程序的激活请求, 例如 sway "
                          u"的设置 \"focus_on_window_activation focus\".",
                          2, nullptr, u"", true, false);
}

// The capturing press: the source is taken, the search window comes up and the source's
// process rows are offered.
void CallUpSearchWindow(SearchWindow& search, DesktopSession& desktop, intptr_t window) {
    CaptureSource(desktop, window);
    if (QWidget* main = search.MainWindow()) {
        CentreOnPointerScreen(*main);
        ShowAndActivate(main);
        const auto mainId = static_cast<intptr_t>(main->winId());
        // Qt must get to the display to map the window while the window manager is asked.
        const bool inFront = WaitForForeground(desktop, mainId, kShowActivateWait, true, [] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        if (!inFront) TellFocusRefused(*main);
    }
    ApplySourceProcessRows();
    if (VirtualList* rows = search.ResultRows()) rows->RefreshData();
}

// The press over the search window in front: the source program's association is searched.
void SearchAssociation(SearchWindow& search) {
    const std::u16string name = CopySourceProcessName();
    const std::u16string text = GetProcessAssociation(search.ProgramFileTypes(), name);
    if (text.empty()) {
        ShowNotificationPopup(search.MainWindow(), true, u"粘贴失败",
                              u"[ " + name +
                                  u" ] 并任何关联!,您可以在菜单:[通常 -> 搜索进程关联] 进行修改!",
                              4, nullptr, u"", true, true);
        return;
    }
    search.SetSearchText(text.c_str());
}

}  // namespace

int32_t OnMiddleButton(SearchWindow& window, DesktopSession& desktop, intptr_t windowUnderPointer) {
    // A press that arrives while the last one still waits for the window manager is dropped.
    static bool busy = false;
    if (busy) return 1;
    busy = true;
    QWidget* main = window.MainWindow();
    const bool mainInFront =
        main != nullptr && desktop.ForegroundWindow() == static_cast<intptr_t>(main->winId());
    if (mainInFront) {
        SearchAssociation(window);
    } else {
        CallUpSearchWindow(window, desktop, windowUnderPointer);
    }
    busy = false;
    return 1;
}

bool StartMiddleButtonWatch(SearchWindow& window, std::shared_ptr<DesktopSession> desktop) {
    if (!desktop) return false;
    g_watchedWindow.store(&window);
    QObject* uiThread = QCoreApplication::instance();
    g_watch = MiddleButtonWatch::Start([uiThread, desktop](X11WindowId window) {
        QMetaObject::invokeMethod(
            uiThread,
            [desktop, window] {
                if (SearchWindow* watched = g_watchedWindow.load())
                    OnMiddleButton(*watched, *desktop, static_cast<intptr_t>(window));
            },
            Qt::QueuedConnection);
    });
    if (!g_watch) {
        g_watchedWindow.store(nullptr);
        return false;
    }
    static bool told = false;
    if (g_watch->mode() == MiddleButtonWatch::Mode::Observing && !told) {
        told = true;
        std::fputs("Tolvane: another program holds the middle mouse button; Tolvane still sees "
                   "middle clicks, but the window under the pointer receives them too.\n",
                   stderr);
    }
    return true;
}

void StopMiddleButtonWatch() {
    g_watchedWindow.store(nullptr);
    g_watch.reset();
}

}  // namespace tolvane
