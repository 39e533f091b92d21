// A content-search host for the bench tools: the files given stand as the rows selected in the
// main window, queries compile through the function given, notifications go to the one given (or
// nowhere), and work for the UI thread goes to the kit's UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/contentscan/content_search_window.h"
#include "uikit/ui_thread.h"

namespace tolvane::contentscan {

class FileRowsHost final : public ContentScanHost {
  public:
    using Compile = std::function<std::unique_ptr<CompiledQuery>(std::u16string_view query)>;
    using Notify = std::function<void(std::u16string_view text)>;

    FileRowsHost(std::vector<std::u16string> paths, Compile compile, Notify notify = {})
        : paths_(std::move(paths)), compile_(std::move(compile)), notify_(std::move(notify)) {}

    QWidget* MainWindow() override { return nullptr; }
    // Row ids 1 to the number of files.
    std::vector<int32_t> SelectedRowIds() override {
        std::vector<int32_t> ids(paths_.size());
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i + 1);
        return ids;
    }
    bool IsFileRow(int32_t id) override { return IsKnown(id); }
    std::u16string RowName(int32_t id) override {
        const std::u16string& path = PathOf(id);
        return path.substr(path.rfind(u'/') + 1);
    }
    std::u16string RowDirectory(int32_t id) override {
        const std::u16string& path = PathOf(id);
        return path.substr(0, path.rfind(u'/'));
    }
    void PostNotification(std::u16string_view, std::u16string_view text, int32_t) override {
        if (notify_) notify_(text);
    }
    std::unique_ptr<CompiledQuery> CompileQuery(std::u16string_view query) override {
        return compile_(query);
    }
    bool RunOnUiThread(const std::function<void()>& work) override {
        return tolvane::RunOnUiThread(work);
    }

  private:
    const std::u16string& PathOf(int32_t id) const {
        static const std::u16string none;
        return IsKnown(id) ? paths_[static_cast<size_t>(id - 1)] : none;
    }
    bool IsKnown(int32_t id) const { return id >= 1 && id <= static_cast<int32_t>(paths_.size()); }

    std::vector<std::u16string> paths_;
    Compile compile_;
    Notify notify_;
};

}  // namespace tolvane::contentscan
