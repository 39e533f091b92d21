// Helpers for the plug-in's tests: the shared fake host, opening a row the way the host does, and
// a child process for the tests to end. The test's thread only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/procops/procops_actions.h"
#include "sdk/plugin_protocol.h"
#include "sdk/testing/fake_host.h"

extern char** environ;

namespace tolvane::procops::test_host {

using plugin_testing::FakeHost;

// Opens a row through the subscribed row-opened callback.
inline void OpenRow(const std::u16string& key, const std::u16string& mark = kProcOpsMark) {
    FakeHost::Current().OpenRow(3, -2, mark, key);
}

// A child process running `sleep`; killed and reaped when it goes. Not copyable.
class Sleeper {
  public:
    Sleeper() {
        char program[] = "/bin/sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Sleeper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child's end; the signal that ended it, 0 when it exited.
    int Reap() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether the child is still running (not ended, not a zombie).
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

// The program Sleeper runs, as the host names it.
inline std::u16string SleepProgram() {
    return std::filesystem::canonical("/bin/sleep").u16string();
}

}  // namespace tolvane::procops::test_host
