/*
 * Host functions about the source program: reading back the captured window and process, copying
 * its selection, pasting into it and bringing it to the front. The shared SourceProcess state
 * holds the window as an atomic and the copied text with its status under its lock. Every action
 * first needs a captured window and a desktop, and keys go out only after WaitForForeground saw
 * the window in front. On the UI thread the waits run the window's pending events between looks,
 * so the window keeps answering.
 */
#include "app/pluginhost/source_services.h"

#include <chrono>
#include <future>
#include <system_error>
#include <memory>
#include <string>

#include "app/core/settings.h"
#include "app/pluginhost/desktop_windows.h"
#include "app/pluginhost/host_window.h"
#include "app/results/source_process.h"
#include "app/pluginhost/two_call_copy.h"
#include "uikit/ui_thread.h"

namespace tolvane {
namespace {

int32_t ActivateSource(DesktopWindows& desktop, intptr_t window) {
    // The activation is asked for again at every look; nothing else runs between looks.
    return WaitForForeground(desktop, window, kActivateWait, true, [] {}) ? 1 : 0;
}

int32_t CopyWaitTime() {
    int32_t wait = 0;
    if (const auto& lock = SettingsDocument.LockObject()) {
        std::lock_guard<DocumentLock> hold(*lock);
        // The setting is read under the document's lock when it has one; a value of 0 or below
        // falls back to kDefaultCopyWait, so 0 gives 3000 and 700 gives 700.
        wait = SettingsDocument.GetInt(kCopyWaitSetting);
    } else {
        wait = SettingsDocument.GetInt(kCopyWaitSetting);
    }
    return wait > 0 ? wait : kDefaultCopyWait;
}

// The desktop's copy of the selection of `source`, which has the focus; `whileWaiting` runs
// every few milliseconds until it is done when given a window to keep answering.
template <class WhileWaiting>
bool CopyWhileAnswering(DesktopWindows& desktop, intptr_t source, int32_t wait,
                        std::u16string& text, WhileWaiting whileWaiting) {
    // Off the UI thread there is no window to keep answering, so the copy blocks right here.
    if (!IsUiThread()) return desktop.CopyFocusedSelection(source, wait, text);
    std::future<bool> copied;
    try {
        // text is captured by reference; the loop below waits until the future is ready, so the
        // copy has written it before this returns.
        copied = std::async(std::launch::async, [&desktop, source, wait, &text] {
            return desktop.CopyFocusedSelection(source, wait, text);
        });
    } catch (const std::system_error&) {  // no thread to be had: the copy waits here
        return desktop.CopyFocusedSelection(source, wait, text);
    }
    // Polls every kActivatePoll ms, letting whileWaiting run between polls.
    while (copied.wait_for(std::chrono::milliseconds(kActivatePoll)) != std::future_status::ready) {
        whileWaiting();
    }
    return copied.get();
}

void KeepSelection(int32_t status, std::u16string text) {
    // Status and text are written together under one lock, so a reader gets the text and status of
    // a single copy.
    std::lock_guard<std::mutex> hold(SourceProcess.lock);
    SourceProcess.SourceCopyStatus = status;
    SourceProcess.SourceSelectionText = std::move(text);
}

}  // namespace

int32_t ActivateSourceAndPaste(int32_t closeMainWindow) {
    const intptr_t source = SourceProcess.SourceWindow.load();
    const std::shared_ptr<DesktopWindows> desktop = CurrentDesktopWindows();
    if (source == 0 || !desktop) return 0;
    const std::shared_ptr<HostWindow> window = CurrentHostWindow();
    // Read once, because the lambda below runs between looks and must not query the thread each
    // time.
    const bool onUiThread = IsUiThread();

    bool visible = false;
    // Visibility is read before any close, so the restore at the end follows the window's state
    // before the paste.
    OnHostWindow(window, [&](HostWindow& w) { visible = w.IsMainWindowVisible(); });
    if (visible && closeMainWindow != 0) {
        OnHostWindow(window, [](HostWindow& w) { w.CloseMainWindow(); });
    }

    // askAgain is false: activation is asked for once, then the foreground is polled for up to
    // kPasteActivateWait ms.
    const bool inFront = WaitForForeground(*desktop, source, kPasteActivateWait, false, [&] {
        if (onUiThread && window) window->ProcessPendingEvents();
    });
    int32_t result = 0;
    // The paste keys are sent only when the window came to the front, and the pause follows only a
    // paste that was sent.
    if (inFront && desktop->SendPasteKeys(source)) {
        result = 1;
        desktop->Pause(kAfterPastePause);
    }
    // The main window comes back even when the paste failed, as long as it was visible and was not
    // closed.
    if (visible && closeMainWindow == 0) {
        OnHostWindow(window, [](HostWindow& w) { w.ActivateMainWindow(); });
    }
    return result;
}

extern "C" {

intptr_t GetSourceWindow() {
    return SourceProcess.SourceWindow.load();
}

int32_t GetSourceProcessName(char16_t* buffer, int32_t length) {
    // Following the tests: with a null buffer the length is returned (5 for "gedit"), and a buffer
    // too short gives -1.
    return TwoCallCopy(CopySourceProcessName(), buffer, length);
}

int32_t GetSourceProcessPath(char16_t* buffer, int32_t length) {
    return TwoCallCopy(CopySourceProcessPath(), buffer, length);
}

int64_t GetSourceProcessId() {
    return CurrentSourceProcessId();
}

int32_t CopySelectionText(char16_t* buffer, int32_t length) {
    std::u16string text;
    {
        std::lock_guard<std::mutex> hold(SourceProcess.lock);
        // The text is copied under the lock and handed out after it is released.
        text = SourceProcess.SourceSelectionText;
    }
    return TwoCallCopy(text, buffer, length);
}

int32_t CopySourceSelection() {
    const intptr_t source = SourceProcess.SourceWindow.load();
    const std::shared_ptr<DesktopWindows> desktop = CurrentDesktopWindows();
    // Called on the UI thread, the window keeps answering while the source comes to the front
    // and while its copy arrives (up to the copy wait): the copy runs on a thread of its own.
    const std::shared_ptr<HostWindow> window = IsUiThread() ? CurrentHostWindow() : nullptr;
    const auto keepAnswering = [&window] {
        if (window) window->ProcessPendingEvents();
    };
    std::u16string text;
    int32_t status = -1;
    // Short-circuit order: no activation without a window and desktop, and no copy keys and no
    // settings read unless the window came to the front.
    if (source != 0 && desktop &&
        WaitForForeground(*desktop, source, kActivateWait, true, keepAnswering) &&
        CopyWhileAnswering(*desktop, source, CopyWaitTime(), text, keepAnswering)) {
        status = 0;
    } else {
        // Any failure empties the text, so 804 never returns a text from an earlier copy.
        text.clear();
    }
    KeepSelection(status, std::move(text));
    return status;
}

int32_t PasteIntoSource(int32_t closeMainWindow) {
    return ActivateSourceAndPaste(closeMainWindow);
}

int32_t ActivateSourceWindow() {
    const intptr_t source = SourceProcess.SourceWindow.load();
    const std::shared_ptr<DesktopWindows> desktop = CurrentDesktopWindows();
    if (source == 0 || !desktop) return 0;
    return ActivateSource(*desktop, source);
}

}  // extern "C"

}  // namespace tolvane
