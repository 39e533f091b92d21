// Test support for the desktop services: a private X display (Xvfb) with a window manager
// (icewm), which this process's DISPLAY points at while the session lives, and the test client
// (testclient/x11_test_client.cpp) as a child process whose report lines can be waited for.
// Input is sent with xdotool, as a user's would arrive.
//
// Header-only and free of Xlib, so Qt tests can use it too. Not thread-safe: the test's thread.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane::testing_util {

// Runs a program with the arguments; its standard output comes through `outFd` when asked for.
inline pid_t SpawnProgram(const std::vector<std::string>& args, int* outFd = nullptr,
                          int passFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (outFd != nullptr && pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    (void)passFd;  // inherited as it is (not close-on-exec)
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (outFd != nullptr) *outFd = pipeFds[0];
    return pid;
}

inline void EndProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Runs a program to its end; its exit status (-1 when it could not run).
inline int RunProgram(const std::vector<std::string>& args) {
    pid_t pid = SpawnProgram(args);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to 10 s for the condition, looking again every 20 ms: the window manager and the
// server answer in their own time, with nothing to wait on but the state they leave.
template <class Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class X11TestSession {
  public:
    X11TestSession() = default;
    ~X11TestSession() {
        EndProcess(windowManager_);
        EndProcess(server_);
        if (!previousDisplay_.empty()) setenv("DISPLAY", previousDisplay_.c_str(), 1);
    }
    X11TestSession(const X11TestSession&) = delete;
    X11TestSession& operator=(const X11TestSession&) = delete;

    // Starts the display and the window manager; false (with the reason) when that failed.
    bool Start(std::string& why) {
        if (const char* display = std::getenv("DISPLAY")) previousDisplay_ = display;
        int fds[2];
        if (pipe(fds) != 0) return Fail(why, "no pipe");
        server_ = SpawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                "1280x800x24", "-nolisten", "tcp"},
                               nullptr, fds[1]);
        close(fds[1]);
        if (server_ <= 0) return Fail(why, "Xvfb did not start");
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return Fail(why, "Xvfb gave no display number");
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        windowManager_ = SpawnProgram({"icewm"});
        if (windowManager_ <= 0) return Fail(why, "icewm did not start");
        // The window manager is ready once it names itself on the root window.
        for (int i = 0; i < 200; ++i) {
            if (RunProgram({"sh", "-c",
                            "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#'"}) ==
                0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Fail(why, "icewm did not come up");
    }

    const std::string& display() const { return display_; }
    // Ends the X server, as a log-out or a crash of the server would.
    void EndServer() { EndProcess(server_); }

  private:
    static bool Fail(std::string& why, const char* text) {
        why = text;
        return false;
    }
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
    std::string previousDisplay_;
};

// The test client as a child process; its report lines are collected by a thread of its own.
class TestClient {
  public:
    // `options` go to the client after its clipboard text (see x11_test_client.cpp).
    TestClient(const std::string& program, const std::string& title,
               const std::string& clipboardText = "-", std::vector<std::string> options = {}) {
        int out = -1;
        std::vector<std::string> args{program, title, clipboardText};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = SpawnProgram(args, &out);
        if (pid_ > 0) reader_ = std::thread([this, out] { Read(out); });
    }
    ~TestClient() {
        EndProcess(pid_);
        if (reader_.joinable()) reader_.join();
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Waits for the window; its id, 0 when it did not come within 10 s.
    uint64_t WaitReady() {
        const std::string line = WaitForLine("ready ");
        return line.empty() ? 0 : std::stoull(line.substr(6));
    }
    pid_t pid() const { return pid_; }

    // The first line starting with `prefix` (after `from` lines), waiting up to 10 s; empty when
    // none came.
    std::string WaitForLine(const std::string& prefix, size_t from = 0) {
        std::unique_lock<std::mutex> hold(lock_);
        std::string found;
        changed_.wait_for(hold, std::chrono::seconds(10), [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0) {
                    found = lines_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

  private:
    void Read(int fd) {
        std::string line;
        char c = 0;
        while (read(fd, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
            line.clear();
            changed_.notify_all();
        }
        close(fd);
    }
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Moves the pointer into the window (at x, y inside it) and clicks a button there.
inline bool ClickInWindow(uint64_t window, int button, int x = 40, int y = 40) {
    return RunProgram({"xdotool", "mousemove", "--window", std::to_string(window),
                       std::to_string(x), std::to_string(y), "click", std::to_string(button)}) == 0;
}

}  // namespace tolvane::testing_util
