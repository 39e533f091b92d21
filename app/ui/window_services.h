// WindowServices: what the search window offers the plug-in host (HostWindow): notification
// popups, the input box, showing the main window, the search text, the window's handles, row
// templates of plug-in rows, opening and trashing files, and the steps of a paste into the
// source program. The application installs it before the plug-ins load.
//
// The handles (GetUiHandle) are taken when the services are made, on the UI thread, and only read
// afterwards, so any thread may ask for them; every other method runs on the UI thread.
// Not copyable.
#pragma once

#include <QString>
#include <array>
#include <map>
#include <memory>

#include "app/pluginhost/host_window.h"

namespace tolvane {

class SearchWindow;
class RowTemplate;

class WindowServices final : public HostWindow {
  public:
    // Reads the window's handles now: call on the UI thread after the window was built.
    // `programFolder` ends in "/"; the input box's layout is in its UI/.
    WindowServices(SearchWindow& window, std::u16string programFolder);
    ~WindowServices() override;
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

    void ShowNotificationPopup(bool inWindow, std::u16string_view title,
                               std::u16string_view content, int32_t messageType,
                               NotificationClickCallback onClick, std::u16string_view userText,
                               bool closeButton, bool autoClose) override;
    bool ShowInputBox(std::u16string_view title, std::u16string_view prompt,
                      std::u16string_view initialText, std::u16string& entry) override;
    void ShowMainWindow(int32_t showCommand) override;
    void SetSearchText(std::u16string_view text) override;
    intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle) override;
    int32_t ResultMenuAddItem(void* menu, MenuItemCallback callback, int32_t parentId,
                              std::u16string_view caption, int32_t flags,
                              std::span<const uint8_t> icon) override;
    void* LoadItemTemplate(std::u16string_view file) override;
    bool OpenWithShell(std::u16string_view path, std::u16string& error) override;
    void DeleteToRecycleBin(std::u16string_view path) override;
    bool IsMainWindowVisible() override;
    void CloseMainWindow() override;
    void ActivateMainWindow() override;
    void ProcessPendingEvents() override;

  private:
    struct Handles {
        intptr_t window = 0;  // X11 id of the window that holds the part
        intptr_t kit = 0;     // the widget itself
    };

    SearchWindow& window_;
    std::u16string programFolder_;
    std::array<Handles, 6> handles_{};  // parts 1 to 6
    std::map<QString, std::unique_ptr<RowTemplate>> templates_;
};

}  // namespace tolvane
