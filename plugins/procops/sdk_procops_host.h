// The source-program operations' host on the host protocol, through the SDK: each call asks the
// host anew, and a function the host does not give reads as 0, empty or cancelled.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/procops/procops_host.h"

namespace tolvane::procops {

class SdkProcOpsHost final : public ProcOpsHost {
  public:
    uint64_t SourceWindow() override;
    std::u16string SourceProcessName() override;
    std::u16string SourceProcessPath() override;
    int64_t SourceProcessId() override;
    void ShowNotification(std::u16string_view title, std::u16string_view content) override;
    bool PromptInput(std::u16string_view title, std::u16string_view prompt,
                     std::u16string_view initialText, std::u16string& text) override;
};

}  // namespace tolvane::procops
