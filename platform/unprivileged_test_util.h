// Test support: running a check without root's rights, so that tests of refused access mean the
// same under a root CI runner as under an ordinary user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

// The user and group an unprivileged check runs as when the tests run as root (nobody).
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Makes every entry of the tree at `root` (the root included, links not followed) the ordinary
// user's, so that a check run by RunUnprivileged may change it; false when a chown failed.
inline bool GiveTreeToUnprivilegedUser(const std::string& root) {
    if (lchown(root.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) return false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (lchown(e.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) return false;
    }
    return true;
}

// Runs `check` with the rights of an ordinary user (nobody, in a child process, when the tests
// run as root) and returns its text; "<failed>" when the child did not finish normally. With
// `groups`, the child's supplementary groups are those alone; without, it keeps the runner's.
inline std::string RunUnprivileged(const std::function<std::string()>& check,
                                   const std::optional<std::vector<gid_t>>& groups = {}) {
    if (geteuid() != 0) return check();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "<failed>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int ok = (!groups || setgroups(groups->size(), groups->data()) == 0) &&
                 setgid(kUnprivilegedGroup) == 0 && setuid(kUnprivilegedUser) == 0;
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
