// A desktop for tests: records what the window asked of it and answers as told. Installed for
// its lifetime; the previous service comes back when it goes. Tests only.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <map>
#include <vector>

#include "app/ui/shell_helpers.h"

namespace tolvane::ui_test {

class FakeShell {
  public:
    struct Service final : ShellService {
        bool HasApplicationFor(const QString& path) override {
            asked.push_back(path);
            return hasApplication;
        }
        bool OpenUrl(const QUrl& url) override {
            opened.push_back(url);
            return openWorks;
        }
        bool ShowInFolder(const std::string& path, std::u16string& why) override {
            shown.push_back(path);
            if (!fileManager) why = notShown;
            return fileManager;
        }
        bool MoveToTrash(const std::string& path, int& error) override {
            trashed.push_back(QString::fromStdString(path));
            const auto cause = refused.find(trashed.back());
            if (cause == refused.end()) return true;
            error = cause->second;
            return false;
        }

        bool hasApplication = true;
        bool openWorks = true;
        bool fileManager = true;  // false: nothing shows the item, for the reason notShown
        std::u16string notShown = u"没有文件管理器应答";
        std::map<QString, int> refused;  // paths no trash takes, and why (an errno value)
        std::vector<QString> asked;
        std::vector<QUrl> opened;
        std::vector<std::string> shown;  // the paths (bytes) asked to be shown in their folders
        std::vector<QString> trashed;
    };

    FakeShell() : service_(std::make_shared<Service>()) { previous_ = SetShellService(service_); }
    ~FakeShell() { SetShellService(previous_); }
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    Service* operator->() const { return service_.get(); }

  private:
    std::shared_ptr<Service> service_;
    std::shared_ptr<ShellService> previous_;
};

}  // namespace tolvane::ui_test
