// The content search's view of the host program, on the host API through the SDK: the main
// window, the selected rows and their texts, notifications, the host's query matcher and its
// UI-thread call. Each call asks the host anew; a function the host does not give reads as 0,
// empty or refused.
// Thread-safe as far as the host functions are.
#pragma once

#include "plugins/contentscan/content_scan_host.h"

namespace tolvane::contentscan {

class SdkContentScanHost final : public ContentScanHost {
  public:
    QWidget* MainWindow() override;
    std::vector<int32_t> SelectedRowIds() override;
    bool IsFileRow(int32_t rowId) override;
    std::u16string RowName(int32_t rowId) override;
    std::u16string RowDirectory(int32_t rowId) override;
    void PostNotification(std::u16string_view title, std::u16string_view text,
                          int32_t type) override;
    std::unique_ptr<CompiledQuery> CompileQuery(std::u16string_view query) override;
    bool RunOnUiThread(const std::function<void()>& work) override;
};

}  // namespace tolvane::contentscan
