// Test support: a folder tree made in a fresh temporary folder and removed again, and a way to
// run a check without root's right to read every folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/unprivileged_test_util.h"

namespace tolvane::testing {

class TempTree {
  public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        chmod(root_.c_str(), 0755);  // an unprivileged check must be able to enter it
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree() {
        // Folders made unreadable by a test must be opened again before they can be removed.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(root_, ec);
    }

    // The root, without a final "/".
    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    void Folder(const std::string& relative, mode_t mode = 0755) const {
        std::filesystem::create_directories(Path(relative));
        chmod(Path(relative).c_str(), mode);
    }
    void File(const std::string& relative, size_t size = 0) const {
        const int fd = open(Path(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + relative);
        if (size > 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) size = 0;
        close(fd);
    }
    void Link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_symlink(target, Path(relative));
    }

  private:
    std::string root_;
};

}  // namespace tolvane::testing
