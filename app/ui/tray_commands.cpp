// The tray icon's clicks and menu, the popup-menu commands of the main window, the exit
// command, and sorting by a toolbar column.
#include <QCoreApplication>
#include <QCursor>
#include <QPushButton>
#include <QWidget>

#include "app/ui/application.h"
#include "app/ui/menu_bar.h"
#include "app/ui/result_menu.h"
#include "app/ui/search_box_menu.h"
#include "platform/message_box.h"
#include "uikit/popup_menu.h"
#include "uikit/window_state.h"

namespace tolvane {

void Application::OnTrayIcon(TrayEvent event) {
    switch (event) {
        case TrayEvent::DoubleClick:
            ShowAndActivate(MainWindow.get());
            return;
        case TrayEvent::ContextMenu:
            PopupMenu(MainWindow.get(), QCursor::pos(),
                      {{kTrayCommandShow, QStringLiteral("打开主界面"), 0},
                       {kTrayCommandOptions, QStringLiteral("选项"), 0},
                       {kTrayCommandExit, QStringLiteral("退出程序"), 0}},
                      28, [this](int32_t id) { OnPopupCommand(id); });
            return;
        default:
            return;  // a single click does nothing
    }
}

void Application::OnPopupCommand(int32_t id) {
    switch (id) {
        case kTrayCommandShow:
            ShowAndActivate(MainWindow.get());
            return;
        case kTrayCommandOptions:
            ShowMessageBox(u"信息:", u"暂未编写");
            return;
        case kTrayCommandExit:
            ExitCommand();
            return;
        default:
            if (!RunSearchBoxCommand(SearchBox, id)) RunMenuItem(id);
            return;
    }
}

void Application::OnMenuCommand(int32_t id) {
    const std::u16string folder = ProgramFile(u"");
    tolvane::OnMenuCommand(id, MenuContext{MainWindow.get(), SettingsWindow, ProgramFileTypes, folder});
}

void Application::ExitCommand() {
    ExitRequested = 1;
    if (Tray) Tray->Remove();
    TrayShown = false;
    if (MainWindow) {
        MainWindow->close();  // goes through now, which ends the UI loop
    } else {
        QCoreApplication::exit(0);
    }
}

void Application::OnSortButton(int32_t index) {
    if (index < 0 || index >= kSortButtonCount) return;
    int32_t direction = 1;
    // The buttons are the UI thread's; the engine's record-count event calls from its build thread.
    RunOnUiThread([&] { direction = MarkSortButton(ToolbarItems, index); });
    Engine.SetSortOrder(kSortButtonCaptions[static_cast<size_t>(index)], direction, 0);
}

}  // namespace tolvane
