/*
 * WindowServices carries out the plug-in host's window requests by forwarding each one to the
 * search window's widgets or to the application's popup, input-box, menu and shell helpers. The
 * constructor records two handles for each of six window parts once, and GetUiHandle afterwards
 * only reads that table. Row templates are loaded from disk once per path and cached in a map that
 * owns them. Calls that act on the main window itself do nothing when it is null.
 */
#include "app/ui/window_services.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include "app/ui/input_box.h"
#include "app/ui/notification_popup.h"
#include "app/ui/result_menu.h"
#include "app/ui/search_window.h"
#include "app/ui/shell_helpers.h"
#include "uikit/kit_text.h"
#include "uikit/row_template.h"
#include "uikit/virtual_list_view.h"
#include "uikit/window_state.h"

namespace tolvane {

WindowServices::WindowServices(SearchWindow& window, std::u16string programFolder)
    : window_(window), programFolder_(std::move(programFolder)) {
    // The array order fixes the part numbers: index 0 is part 1 (the main window) and index 5 is
    // part 6 (the toolbar). GetUiHandle depends on this order.
    const std::array<QWidget*, 6> parts = {window.MainWindow(), window.MenuBar(),
                                           window.ResultList(), window.SearchBox(),
                                           window.HintBar(),    window.Toolbar()};
    for (size_t i = 0; i < parts.size(); ++i) {
        QWidget* widget = parts[i];
        // A missing part keeps both handles at zero, so GetUiHandle returns 0 for it.
        if (widget == nullptr) continue;
        handles_[i].kit = reinterpret_cast<intptr_t>(widget);
        // window() is the widget's top-level window, so parts inside the main window share its id.
        // winId() creates a native window if there is none yet.
        handles_[i].window = static_cast<intptr_t>(widget->window()->winId());
    }
}

WindowServices::~WindowServices() = default;

void WindowServices::ShowNotificationPopup(bool inWindow, std::u16string_view title,
                                           std::u16string_view content, int32_t messageType,
                                           NotificationClickCallback onClick,
                                           std::u16string_view userText, bool closeButton,
                                           bool autoClose) {
    tolvane::ShowNotificationPopup(window_.MainWindow(), inWindow, title, content, messageType,
                                   onClick, userText, closeButton, autoClose);
}

bool WindowServices::ShowInputBox(std::u16string_view title, std::u16string_view prompt,
                                  std::u16string_view initialText, std::u16string& entry) {
    InputBox box;
    // programFolder_ ends in "/" by the constructor's contract, so plain concatenation gives the
    // layout path.
    box.layoutPath = ToQString(programFolder_ + std::u16string(InputBox::kLayout));
    // Only a Show result of 1 counts as accepted. `entry` is passed for Show to fill.
    return box.Show(window_.MainWindow(), title, prompt, initialText, &entry) == 1;
}

void WindowServices::ShowMainWindow(int32_t showCommand) {
    QWidget* window = window_.MainWindow();
    if (window == nullptr) return;
    // Only 0 hides the window. Any other value, including a negative one, shows and activates it.
    if (showCommand == 0) {
        window->hide();
    } else {
        ShowAndActivate(window);
    }
}

void WindowServices::SetSearchText(std::u16string_view text) {
    // The copy gives a null-terminated buffer for c_str(), which a string_view does not guarantee.
    const std::u16string value(text);
    window_.SetSearchText(value.c_str());
}

intptr_t WindowServices::GetUiHandle(int32_t part, int32_t wantKitHandle) {
    // `part` is 1-based, so parts 1 to 6 map to indexes 0 to 5, and 0, 7 or a negative value gives
    // 0. For example, part 3 with wantKitHandle 1 returns the result list's widget pointer.
    if (part < 1 || part > static_cast<int32_t>(handles_.size())) return 0;
    const Handles& handles = handles_[static_cast<size_t>(part - 1)];
    return wantKitHandle != 0 ? handles.kit : handles.window;
}

int32_t WindowServices::ResultMenuAddItem(void* menu, MenuItemCallback callback, int32_t parentId,
                                          std::u16string_view caption, int32_t flags,
                                          std::span<const uint8_t> icon) {
    return tolvane::ResultMenuAddItem(menu, callback, parentId, caption, flags, icon.data(),
                                      static_cast<int32_t>(icon.size()));
}

void* WindowServices::LoadItemTemplate(std::u16string_view file) {
    const QString path = ToQString(file);
    auto found = templates_.find(path);
    // A failed load is not cached, so a later call with the same path tries to load it again.
    if (found == templates_.end()) {
        std::unique_ptr<RowTemplate> loaded = RowTemplate::Load(path);
        if (!loaded) return nullptr;
        found = templates_.emplace(path, std::move(loaded)).first;
    }
    // The map keeps ownership, so the raw pointer stays valid for as long as this object lives.
    return found->second.get();
}

bool WindowServices::OpenWithShell(std::u16string_view path, std::u16string& error) {
    return tolvane::OpenWithShell(path, u"", u"", error);
}

void WindowServices::DeleteToRecycleBin(std::u16string_view path) {
    MoveToTrash(path);
}

bool WindowServices::IsMainWindowVisible() {
    return window_.MainWindow() != nullptr && window_.MainWindow()->isVisible();
}

void WindowServices::CloseMainWindow() {
    if (QWidget* window = window_.MainWindow()) window->close();
}

void WindowServices::ActivateMainWindow() {
    if (QWidget* window = window_.MainWindow()) ShowAndActivate(window);
}

void WindowServices::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

}  // namespace tolvane
