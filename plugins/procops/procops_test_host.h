// Fakes for the plug-in's tests. A host that records the process rows, subscriptions and
// notifications, plays the recorded source program and the input box, and opens rows the way the
// host does; one FakeHost is current at a time (g_host). A child process for the tests to end.
// The test's thread only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/procops/procops_actions.h"
#include "sdk/plugin_protocol.h"

extern char** environ;

namespace tolvane::procops::test_host {

struct FakeHost {
    struct ProcessRow {
        std::u16string mark, pattern, key, name, directory, size, time, data, itemTemplate;
        std::vector<uint8_t> icon;
        int32_t parseHighlight, order;
    };
    std::vector<ProcessRow> processRows;
    std::vector<std::tuple<int32_t, HostEventCallback, void*>> subscriptions;
    std::vector<std::u16string> notifications;  // title|content|user, message type 2 only

    // The source program the host recorded.
    intptr_t window = 0;
    std::u16string name, path;
    int64_t processId = 0;

    // The input box: what it was offered, and its answer.
    std::vector<std::u16string> prompts;  // title|prompt|initial
    int32_t inputAnswer = 1;
    std::u16string entry;
    bool giveInputDialog = true;
};
inline FakeHost* g_host = nullptr;

inline std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

inline int32_t CopyOut(const std::u16string& text, char16_t* buffer, int32_t length) {
    const auto n = static_cast<int32_t>(text.size());
    if (length == 0) return n;
    if (length != n) return -1;
    text.copy(buffer, text.size());
    buffer[n] = u'\0';
    return n;
}

inline int32_t FakeAddProcessRow(const char16_t* mark, const char16_t* pattern,
                                     const char16_t* key, const uint8_t* icon, int32_t iconSize,
                                     int32_t parseHighlight, const char16_t* name,
                                     const char16_t* directory, const char16_t* size,
                                     const char16_t* time, const char16_t* data,
                                     const char16_t* itemTemplate, int32_t order) {
    g_host->processRows.push_back(
        {Text(mark), Text(pattern), Text(key), Text(name), Text(directory), Text(size), Text(time),
         Text(data), Text(itemTemplate),
         icon ? std::vector<uint8_t>(icon, icon + iconSize) : std::vector<uint8_t>(),
         parseHighlight, order});
    return 1;
}
inline int32_t FakeSubscribe(const char16_t*, int32_t type, HostEventCallback callback,
                                 void* userData) {
    g_host->subscriptions.emplace_back(type, callback, userData);
    return 1;
}
inline void FakePost(int32_t, const char16_t* title, const char16_t* content, int32_t type,
                         NotificationClickCallback, const char16_t* user, int32_t, int32_t) {
    if (type == 2)
        g_host->notifications.push_back(Text(title) + u"|" + Text(content) + u"|" + Text(user));
}
inline int32_t FakeInput(const char16_t* title, const char16_t* prompt,
                             const char16_t* initial, char16_t* buffer, int32_t length) {
    g_host->prompts.push_back(Text(title) + u"|" + Text(prompt) + u"|" + Text(initial));
    const size_t n = std::min(g_host->entry.size(), static_cast<size_t>(length));
    g_host->entry.copy(buffer, n);
    return g_host->inputAnswer;
}
inline intptr_t FakeSourceWindow() {
    return g_host->window;
}
inline int32_t FakeSourceName(char16_t* buffer, int32_t length) {
    return CopyOut(g_host->name, buffer, length);
}
inline int32_t FakeSourcePath(char16_t* buffer, int32_t length) {
    return CopyOut(g_host->path, buffer, length);
}
inline int64_t FakeSourceProcessId() {
    return g_host->processId;
}

template <class F>
inline HostFunction Fn(F* f) {
    return reinterpret_cast<HostFunction>(f);
}

inline HostFunction FakeResolve(const char16_t*, int32_t id, ...) {
    switch (static_cast<HostApiId>(id)) {
        case HostApiId::AddProcessRow: return Fn(FakeAddProcessRow);
        case HostApiId::SubscribeEvent: return Fn(FakeSubscribe);
        case HostApiId::PostNotification: return Fn(FakePost);
        case HostApiId::ShowInputDialog: return g_host->giveInputDialog ? Fn(FakeInput) : nullptr;
        case HostApiId::GetSourceWindow: return Fn(FakeSourceWindow);
        case HostApiId::GetSourceProcessName: return Fn(FakeSourceName);
        case HostApiId::GetSourceProcessPath: return Fn(FakeSourcePath);
        case HostApiId::GetSourceProcessId: return Fn(FakeSourceProcessId);
        default: return nullptr;
    }
}

// Opens a row through the subscribed row-opened callback.
inline void OpenRow(const std::u16string& key, const std::u16string& mark = kProcOpsMark) {
    for (const auto& [type, callback, userData] : g_host->subscriptions) {
        if (type != HostEventRowOpened) continue;
        reinterpret_cast<HostEventRowOpenedCallback>(callback)(userData, 3, -2, mark.c_str(),
                                                               key.c_str(), u"", u"{}", nullptr);
    }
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
