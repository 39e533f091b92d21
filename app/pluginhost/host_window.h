// What the plug-in host needs of the search window. The window (app/ui) implements HostWindow and
// installs it at start-up with SetHostWindow, before the plug-ins load; tests install fakes. The
// host never includes the window's code: everything it asks of the window goes through here.
//
// Threads: the host calls every method on the UI thread (it moves there through RunOnUiThread
// first), except GetUiHandle, which any thread may call. SetHostWindow and CurrentHostWindow are
// thread-safe; the window stays installed until the plug-ins are unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/results/extra_rows.h"
#include "sdk/plugin_protocol.h"
#include "uikit/ui_thread.h"

namespace tolvane {

class HostWindow {
  public:
    virtual ~HostWindow() = default;

    // The notification popup: inside the main window when inWindow, else a message box;
    // messageType 1 to 4; onClick (may be null) is called with userText when the user clicks it.
    virtual void ShowNotificationPopup(bool inWindow, std::u16string_view title,
                                       std::u16string_view content, int32_t messageType,
                                       NotificationClickCallback onClick,
                                       std::u16string_view userText, bool closeButton,
                                       bool autoClose) = 0;

    // The modal input box over the main window; true and the entry when the user confirmed.
    virtual bool ShowInputBox(std::u16string_view title, std::u16string_view prompt,
                              std::u16string_view initialText, std::u16string& entry) = 0;

    // Shows (showCommand != 0) or hides (0) the main window.
    virtual void ShowMainWindow(int32_t showCommand) = 0;

    // Puts the text into the search box and into the query text, which starts a new search.
    virtual void SetSearchText(std::u16string_view text) = 0;

    // Part 1 the main window, 2 "菜单", 3 "搜索结果", 4 "搜索框", 5 "底部提示栏", 6 "工具条":
    // with wantKitHandle 0 the X11 window id of the window holding it, else the kit's handle of
    // the window or element; 0 for any other part or a missing element. Any thread.
    virtual intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle) = 0;

    // Adds an item to the result context menu being built (the menu handle a context-menu event
    // carried); choosing it calls callback() on the UI thread. The new item's id.
    virtual int32_t ResultMenuAddItem(void* menu, MenuItemCallback callback, int32_t parentId,
                                      std::u16string_view caption, int32_t flags,
                                      std::span<const uint8_t> icon) = 0;

    // Loads a list-item layout file for plug-in rows; null when it cannot be loaded. The host
    // caches what it returns and never releases it while the program runs.
    virtual void* LoadItemTemplate(std::u16string_view file) = 0;

    // Opens a file or folder (a folder path ends with "/") with the desktop's default
    // application; false and the error text shown to the user when that failed.
    virtual bool OpenWithShell(std::u16string_view path, std::u16string& error) = 0;

    // Moves a file or folder to the trash; never deletes it outright.
    virtual void DeleteToRecycleBin(std::u16string_view path) = 0;

    // For pasting into the source window: whether the main window is visible; hiding it as its
    // close button does; bringing it to the front again; handling the UI events waiting (called
    // while a paste started on the UI thread waits for the source window).
    virtual bool IsMainWindowVisible() = 0;
    virtual void CloseMainWindow() = 0;
    virtual void ActivateMainWindow() = 0;
    virtual void ProcessPendingEvents() = 0;
};

// Installs the window (null removes it); returns the previous one.
std::shared_ptr<HostWindow> SetHostWindow(std::shared_ptr<HostWindow> window);
// The installed window, or null.
std::shared_ptr<HostWindow> CurrentHostWindow();

// Runs work(*window) on the UI thread and waits for it; false without a window or when the call
// was refused (the UI thread's loop has ended).
template <class Work>
bool OnHostWindow(const std::shared_ptr<HostWindow>& window, Work work) {
    if (!window) return false;
    return RunOnUiThread([&] { work(*window); });
}

}  // namespace tolvane
