// Test doubles of the host's window and desktop services, the UI thread of a test (the test's own
// thread, with a channel open), and a reset of the host's shared state between tests.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/query_globals.h"
#include "app/pluginhost/desktop_windows.h"
#include "app/pluginhost/host_window.h"
#include "app/pluginhost/process_rows.h"
#include "app/pluginhost/subscriptions.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/results/selected_rows.h"
#include "app/results/source_process.h"
#include "uikit/ui_thread.h"

namespace tolvane::testing_util {

// The test thread becomes the UI thread: host calls that go to the UI thread run at once.
class TestUiThread {
  public:
    TestUiThread() { App(); }

  private:
    static QCoreApplication& App() {
        static int argc = 1;
        static char arg0[] = "pluginhost_test";
        static char* argv[] = {arg0, nullptr};
        static QCoreApplication app(argc, argv);
        return app;
    }
    UiThreadChannel channel_;
};

// Records what the host asked of the window and answers as told.
class FakeHostWindow : public HostWindow {
  public:
    struct Notification {
        bool inWindow;
        std::u16string title, content;
        int32_t type;
        NotificationClickCallback onClick;
        std::u16string userText;
        bool closeButton, autoClose;
    };
    std::vector<Notification> notifications;
    bool confirmInput = true;
    std::u16string inputEntry;
    std::vector<std::u16string> inputTexts;  // title, prompt, initial text of the last box
    std::vector<int32_t> showCommands;
    std::vector<std::u16string> searchTexts;
    std::vector<std::u16string> menuItems;
    std::vector<std::u16string> templatesAsked;
    std::u16string loadableTemplate = u"row.xml";
    std::vector<std::u16string> opened;
    bool openSucceeds = true;
    std::vector<std::u16string> trashed;
    bool visible = true;
    std::vector<std::string> windowSteps;  // close, activate, events

    void ShowNotificationPopup(bool inWindow, std::u16string_view title,
                               std::u16string_view content, int32_t type,
                               NotificationClickCallback onClick, std::u16string_view userText,
                               bool closeButton, bool autoClose) override {
        notifications.push_back({inWindow, std::u16string(title), std::u16string(content), type,
                                 onClick, std::u16string(userText), closeButton, autoClose});
    }
    bool ShowInputBox(std::u16string_view title, std::u16string_view prompt,
                      std::u16string_view initialText, std::u16string& entry) override {
        inputTexts = {std::u16string(title), std::u16string(prompt), std::u16string(initialText)};
        entry = inputEntry;
        return confirmInput;
    }
    void ShowMainWindow(int32_t showCommand) override { showCommands.push_back(showCommand); }
    void SetSearchText(std::u16string_view text) override {
        searchTexts.emplace_back(text);
        SetQueryText(text);
    }
    intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle) override {
        return part * 100 + wantKitHandle;
    }
    int32_t ResultMenuAddItem(void*, MenuItemCallback, int32_t, std::u16string_view caption,
                              int32_t, std::span<const uint8_t>) override {
        menuItems.emplace_back(caption);
        return static_cast<int32_t>(menuItems.size());
    }
    void* LoadItemTemplate(std::u16string_view file) override {
        templatesAsked.emplace_back(file);
        return file == loadableTemplate ? this : nullptr;
    }
    bool OpenWithShell(std::u16string_view path, std::u16string& error) override {
        opened.emplace_back(path);
        if (!openSucceeds) error = u"系统找不到指定的文件。";
        return openSucceeds;
    }
    void DeleteToRecycleBin(std::u16string_view path) override { trashed.emplace_back(path); }
    bool IsMainWindowVisible() override { return visible; }
    void CloseMainWindow() override {
        windowSteps.push_back("close");
        visible = false;
    }
    void ActivateMainWindow() override { windowSteps.push_back("activate"); }
    void ProcessPendingEvents() override { ++pendingEventRounds; }

    std::atomic<int> pendingEventRounds{0};
};

// A desktop on a virtual clock: a window comes to the front after a number of activation requests
// (never when that number is negative); every pause advances the clock.
class FakeDesktop : public DesktopWindows {
  public:
    intptr_t foreground = 0;
    int requestsUntilFront = 1;
    std::vector<intptr_t> requests;
    int pasteKeys = 0;
    int copyKeys = 0;
    bool clipboardChanges = true;
    std::u16string clipboardText;
    int32_t copyTimeout = 0;
    uint64_t now = 1000;

    intptr_t ForegroundWindow() override { return foreground; }
    void RequestActivation(intptr_t window) override {
        requests.push_back(window);
        if (requestsUntilFront >= 0 && static_cast<int>(requests.size()) >= requestsUntilFront)
            foreground = window;
    }
    bool SendPasteKeys(intptr_t) override {
        ++pasteKeys;
        return true;
    }
    bool CopyFocusedSelection(intptr_t, int32_t timeoutMs, std::u16string& text) override {
        ++copyKeys;
        copyTimeout = timeoutMs;
        if (!clipboardChanges) return false;
        text = clipboardText;
        return true;
    }
    uint64_t Tick() override { return now; }
    void Pause(int32_t milliseconds) override { now += static_cast<uint64_t>(milliseconds); }
};

// Empties what the host shares between calls: the rows, the lists, the subscriptions, the
// source program and the search state.
inline void ResetHostState() {
    ClearExtraRows();
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds.clear();
    }
    ListDirty.store(0);
    SetSelectedRowIds({});
    CaptureSourceProcess(0, 0, u"", u"");
    {
        std::lock_guard<std::mutex> hold(SourceProcess.lock);
        SourceProcess.SourceSelectionText.clear();
        SourceProcess.SourceCopyStatus = 0;
    }
    ClearSubscriptions();
    {
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        ProcessEntries.rows.clear();
        ProcessEntries.ProcessPatternLists.clear();
    }
    {
        std::lock_guard<std::mutex> hold(QueryLock);
        QueryText.clear();
    }
    QuerySerial.store(0);
    LastQuerySerial.store(0);
}

}  // namespace tolvane::testing_util
