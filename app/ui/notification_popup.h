// Notification popups inside the main window: short notices ("未选择", "粘贴失败", plug-in
// messages) with one of four icons, an optional close button, optional automatic closing and an
// optional callback that runs, with a text, when the user clicks the popup.
//
// UI thread only: callers on other threads go through XC_CallUiThread (uikit/ui_thread.h).
#pragma once

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <string_view>

namespace tolvane {

// The click callback: gets the popup's user text (valid during the call only).
using NotifyCallback = void (*)(const char16_t* userText);

// The icon of a message type as SVG text (UTF-8): 2 warning, 3 information, 4 error, any other
// value success.
QByteArray NotificationIconSvg(int32_t messageType);

// Shows a popup over `mainWindow`. With inWindow false (or no window) it shows the message box
// "暂时不支持弹出到窗口外面!" instead, and the callback is never called. Returns the popup; null
// when none was shown.
QWidget* ShowNotificationPopup(QWidget* mainWindow, bool inWindow, std::u16string_view title,
                               std::u16string_view content, int32_t messageType,
                               NotifyCallback callback, std::u16string_view userText,
                               bool closeButton, bool autoClose);

// The click behaviour shared by every popup: the callback and its text are kept with the popup
// and released when it goes.
struct NotifyHandler {
    // Stores the click data on the popup and calls the callback on each click.
    static void Attach(QWidget* popup, NotifyCallback callback, std::u16string_view userText);
    // What a click does: calls the stored callback with a copy of the stored text.
    static void OnClick(QWidget* popup);
};

}  // namespace tolvane
