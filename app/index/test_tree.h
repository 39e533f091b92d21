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

// Runs `check` with the rights of an ordinary user (nobody, in a child process, when the tests
// run as root) and returns its text; "<failed>" when the child did not finish normally.
inline std::string RunUnprivileged(const std::function<std::string()>& check) {
    if (geteuid() != 0) return check();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "<failed>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int ok = setgid(65534) == 0 && setuid(65534) == 0;
        const std::string text = ok ? check() : std::string("<setuid failed>");
        ok = write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<failed>";
    return text;
}

}  // namespace tolvane::testing
