// What the content-search window needs of the host program: its main window, the rows selected
// in its result list, the name and folder of a row, in-window notifications and its query
// matcher. The plug-in entry implements it on the host API; tests hand in a fake.
// Every method is called on the UI thread, except CompileQuery (the search worker) and
// RunOnUiThread (any thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/contentscan/compiled_query.h"

class QWidget;

namespace tolvane::contentscan {

class ContentScanHost {
  public:
    virtual ~ContentScanHost() = default;

    // The host's main window, the parent of the search window; null when there is none.
    virtual QWidget* MainWindow() = 0;
    // The row ids captured at the last right-click in the result list, in selection order.
    virtual std::vector<int32_t> SelectedRowIds() = 0;
    // True only for a row that is a file of the index (not a folder, not a plug-in row).
    virtual bool IsFileRow(int32_t rowId) = 0;
    // The row's name and its folder; "" when the host does not know the row.
    virtual std::u16string RowName(int32_t rowId) = 0;
    virtual std::u16string RowDirectory(int32_t rowId) = 0;
    // A notification inside the main window; `type` 1 to 4 as the host's notifications.
    virtual void PostNotification(std::u16string_view title, std::u16string_view text,
                                  int32_t type) = 0;
    // The host's matcher of a search text, for UTF-16 lines; null when there is none.
    virtual std::unique_ptr<CompiledQuery> CompileQuery(std::u16string_view query) = 0;
    // Runs the work on the UI thread and waits for it: at once on the UI thread, queued to the
    // UI loop from other threads. False, without running it, once the loop has ended.
    virtual bool RunOnUiThread(const std::function<void()>& work) = 0;
};

}  // namespace tolvane::contentscan
