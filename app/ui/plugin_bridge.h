// The places where the window calls into the plug-in host, and where the host gets the window
// services it offers plug-ins (notification popups, the input box, showing the window, setting
// the search text). Each function is one call site of the window; until the host is wired in,
// each does nothing or answers "none", so that the window works without plug-ins.
//
// Threads: as noted per function. None of them holds a window lock while it runs.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace tolvane {

class Application;
struct ListItem;

struct PluginBridge {
    // Start-up, UI thread: the program registers with its own plug-in SDK under "<Tolvane>".
    static void RegisterHostSdk();
    // Start-up, UI thread, before the plug-ins load: hands the host the window services
    // (ShowNotificationPopup, InputBox, ShowAndActivate of app.MainWindow, app.SetSearchText).
    static void InstallWindowServices(Application& app);
    // Start-up, UI thread: loads every plug-in of `folder` (ends in "/").
    static void LoadPlugins(Application& app, std::u16string_view folder);
    // Exit, UI thread, once the engine threads have stopped: unloads the plug-ins.
    static void UnloadPlugins(Application& app);

    // Query thread: raises the search event to the plug-ins (after the process rows).
    static void DispatchSearchEvent(int32_t serial, std::u16string_view text);
    // Query or build thread: puts the plug-in rows as the store holds them now at the head of
    // VisibleResultIds.
    static void MergeExtraRowsIntoResults();

    // UI thread: the list position of the visible file row with the highest priority; 0 none.
    static int32_t FindTopPriorityRow();
    // UI thread: opens a row: a file with its default application (its priority raised, a
    // failure shown as "打开失败:"), a plug-in row through its plug-ins.
    static void OpenResultRow(Application& app, int32_t id, int32_t serial);
    // UI thread: the result menu being built (a ResultMenu, app/ui/result_menu.h) goes to the
    // plug-ins, which add their items with ResultMenuAddItem before this returns.
    static void DispatchContextMenu(int32_t serial, void* menu);
    // UI thread: the row of a result id was selected with the mouse.
    static void NotifyRowSelected(Application& app, int32_t id);
    // UI thread: the layout file of a plug-in row that brings its own row template; empty when
    // it has none.
    static QString GetExtraRowTemplate(int32_t id);
    // UI thread: a plug-in row with its own template is filled by its plug-in.
    static void FillExtraRowItem(int32_t serial, int32_t id, ListItem& item);
};

}  // namespace tolvane
