// What the crash-locating command asks of the host program: the source window's selection
// copied and read, notifications, the paste back into the source window, and the host's UI
// thread. SdkCrashPinHost (sdk_crashpin_host.h) speaks the host protocol through the SDK; tests
// may hand in a fake.
//
// Implementations are safe to call from any thread (the host's functions are).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::crashpin {

class CrashPinHost {
  public:
    virtual ~CrashPinHost() = default;

    // Has the host copy the source window's selection; false when that failed or timed out.
    virtual bool CopySourceSelection() = 0;
    // The text the last CopySourceSelection copied; empty when there is none.
    virtual std::u16string CopiedText() = 0;
    // An in-window notification that closes itself.
    virtual void ShowNotification(std::u16string_view title, std::u16string_view content) = 0;
    // The window the host takes as the source program's now (0 when none): the one the search
    // window was last called up over.
    virtual intptr_t SourceWindow() = 0;
    // Brings the source window to the front and pastes the clipboard there, the search window
    // put away; false when the window did not come to the front and nothing was pasted.
    virtual bool PasteIntoSource() = 0;
    // Brings the search window back to the front (the copy or the paste put the source window
    // there) with a notification that stays until the user closes it.
    virtual void ShowInFront(std::u16string_view title, std::u16string_view content) = 0;
    // Runs `work` on the host's UI thread and waits for it; false when the host refused.
    virtual bool RunOnUiThread(const std::function<void()>& work) = 0;
};

}  // namespace tolvane::crashpin
