// The clipboard history's host on the host protocol, through the SDK: each call asks the host
// anew, and a function the host does not give reads as refused, empty or 0.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/clipboard/clipboard_host.h"

namespace tolvane::clipboard {

class SdkClipboardHost final : public ClipboardHost {
  public:
    void AddResultItem(int32_t serial, const ResultRow& row) override;
    int32_t ClearResults(int32_t serial) override;
    bool SubmitSearchText(std::u16string_view text) override;
    std::unique_ptr<RecordMatcher> CompileQuery(std::u16string_view text) override;
    void ShowNotification(std::u16string_view title, std::u16string_view content) override;
    int32_t ActivateSourceWindow() override;
    int32_t PasteIntoSource() override;
    bool RunOnUiThread(const std::function<void()>& work) override;
};

}  // namespace tolvane::clipboard
