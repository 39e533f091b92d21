// The crash-locating command's host on the host protocol, through the SDK: each call asks the
// host anew, and a function the host does not give reads as failed, empty or refused.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/crashpin/crashpin_host.h"

namespace tolvane::crashpin {

class SdkCrashPinHost final : public CrashPinHost {
  public:
    bool CopySourceSelection() override;
    std::u16string CopiedText() override;
    void ShowNotification(std::u16string_view title, std::u16string_view content) override;
    intptr_t SourceWindow() override;
    bool PasteIntoSource() override;
    void ShowInFront(std::u16string_view title, std::u16string_view content) override;
    bool RunOnUiThread(const std::function<void()>& work) override;
};

}  // namespace tolvane::crashpin
