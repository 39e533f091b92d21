// A content-search host for the bench tools: one file stands as the row selected in the main
// window, queries compile through the function given, notifications go to the one given (or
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

class OneFileHost final : public ContentScanHost {
  public:
    using Compile = std::function<std::unique_ptr<CompiledQuery>(std::u16string_view query)>;
    using Notify = std::function<void(std::u16string_view text)>;

    OneFileHost(std::u16string path, Compile compile, Notify notify = {})
        : path_(std::move(path)), compile_(std::move(compile)), notify_(std::move(notify)) {}

    QWidget* MainWindow() override { return nullptr; }
    std::vector<int32_t> SelectedRowIds() override { return {1}; }
    bool IsFileRow(int32_t) override { return true; }
    std::u16string RowName(int32_t) override { return path_.substr(path_.rfind(u'/') + 1); }
    std::u16string RowDirectory(int32_t) override { return path_.substr(0, path_.rfind(u'/')); }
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
    std::u16string path_;
    Compile compile_;
    Notify notify_;
};

}  // namespace tolvane::contentscan
