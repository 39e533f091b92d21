// Host functions of the source program, the one the search window was called up from (800-807),
// and ActivateSourceAndPaste, the body of 806, which the window's own paste paths use too. They
// run on the caller's thread (a plug-in's worker thread included) and reach the desktop through
// DesktopWindows and the window through HostWindow (on the UI thread).
//
// Without a captured source window, 805, 806 and 807 refuse at once: nothing is activated and no
// key is sent. Keys are sent only to a source window confirmed to be in front.
#pragma once

#include <cstdint>

#include "app/pluginhost/desktop_windows.h"

namespace tolvane {

// How long 807 waits for the source window to come to the front, and how long a paste waits.
inline constexpr uint64_t kActivateWait = 5000;
inline constexpr uint64_t kPasteActivateWait = 4000;
// The pause between two looks at the foreground window, and after a paste.
inline constexpr int32_t kActivatePoll = 10;
inline constexpr int32_t kAfterPastePause = 100;
// The settings value (milliseconds) that bounds 805's wait for the clipboard, and its default.
inline constexpr char16_t kCopyWaitSetting[] = u"复制最长等待时间";
inline constexpr int32_t kDefaultCopyWait = 3000;

// Asks for the window to come to the front (once, or at every look when askAgain) and waits
// until it is in front or `wait` ms passed; `whileWaiting` runs between two looks. The desktop's
// own clock measures the wait. True when the window came.
template <class WhileWaiting>
bool WaitForForeground(DesktopWindows& desktop, intptr_t window, uint64_t wait, bool askAgain,
                       WhileWaiting whileWaiting) {
    const uint64_t start = desktop.Tick();
    if (!askAgain) desktop.RequestActivation(window);
    while (desktop.ForegroundWindow() != window) {
        if (desktop.Tick() - start > wait) return false;
        if (askAgain) desktop.RequestActivation(window);
        whileWaiting();
        desktop.Pause(kActivatePoll);
    }
    return true;
}

// Hides the main window first when it is visible and closeMainWindow != 0, brings the source
// window to the front (waiting up to 4 s, handling the UI's events meanwhile when called on the UI
// thread) and sends the keys that paste there (Ctrl+V, a terminal's own) only when it came; then, when the main window was visible and
// not hidden, brings the main window back. 1 when the source window came to the front and the
// keys were sent, else 0.
int32_t ActivateSourceAndPaste(int32_t closeMainWindow);

extern "C" {
// 800: the source window's X11 id; 0 before the first capture.
intptr_t GetSourceWindow();
// 801, 802: two-call copies of the source program's executable name and path; empty when the
// window's owner could not be known (a program of another machine or namespace).
int32_t GetSourceProcessName(char16_t* buffer, int32_t length);
int32_t GetSourceProcessPath(char16_t* buffer, int32_t length);
// 803: the source process id while that process still runs (a later process given the same id is
// not it); 0 before the first capture, when the window's owner could not be known, or once the
// process has ended.
int64_t GetSourceProcessId();
// 804: two-call copy of the text 805 copied last.
int32_t CopySelectionText(char16_t* buffer, int32_t length);
// 805: brings the source window to the front, copies its selection (Ctrl+C; in a terminal, whose
// Ctrl+C interrupts its program, the terminal's own copy keys or its selection) and waits for the
// clipboard at most the settings value 复制最长等待时间 (3000 ms by default); keeps the text for
// 804. 0 when copied, -1 otherwise (the kept text is then empty).
int32_t CopySourceSelection();
// 806: ActivateSourceAndPaste.
int32_t PasteIntoSource(int32_t closeMainWindow);
// 807: brings the source window to the front; 1 when it is there within 5 s, else 0.
int32_t ActivateSourceWindow();
}

}  // namespace tolvane
