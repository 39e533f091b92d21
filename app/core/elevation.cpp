#include "app/core/elevation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/paths.h"
#include "platform/text_codec.h"

extern char** environ;

namespace tolvane {

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
// What pkexec exits with when the user dismissed or failed authentication, or it could not run
// the program.
constexpr int kLauncherRefused = 126;
constexpr int kLauncherFailed = 127;
// The kernel keeps at most 15 bytes of a process name.
constexpr size_t kProcessNameLength = 15;

std::string ProcessName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1))
        .substr(0, kProcessNameLength);
}

// Splits at blanks outside double quotes; a token keeps its quotes, as the program's own
// command-line reader expects them.
std::vector<std::string> SplitSwitches(std::u16string_view text) {
    std::vector<std::string> tokens;
    std::u16string token;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' && quoted && i + 1 < text.size()) {
            token.push_back(c);
            token.push_back(text[++i]);
            continue;
        }
        if (c == u'"') quoted = !quoted;
        if (c == u' ' && !quoted) {
            if (!token.empty()) tokens.push_back(Utf16ToUtf8(token));
            token.clear();
            continue;
        }
        token.push_back(c);
    }
    if (!token.empty()) tokens.push_back(Utf16ToUtf8(token));
    return tokens;
}

}  // namespace

std::u16string OwnProgramPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return Utf8ToUtf16Lossless(std::string_view(buffer, static_cast<size_t>(length)));
}

int32_t RunThroughLauncher(const std::string& launcher, const std::vector<std::string>& arguments) {
    std::vector<std::string> owned;
    owned.push_back(launcher);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
    const std::string launcherName = BaseName(launcher);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (!WIFEXITED(status)) return 1;  // the started program was ended by a signal
            const int code = WEXITSTATUS(status);
            return code == kLauncherRefused || code == kLauncherFailed ? 0 : 1;
        }
        if (done < 0) return 0;
        const std::string name = ProcessName(pid);
        // The launcher has replaced itself with the program: it started. (The child is left
        // running; it outlives this process.)
        if (!name.empty() && name != launcherName) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<std::string> ElevatedCommand(std::u16string_view program,
                                         std::u16string_view switchText) {
    // pkexec clears the environment; the window needs the display to appear, and the database
    // belongs in the user's data folder, not in root's.
    std::vector<std::string> arguments{"/usr/bin/env"};
    for (const char* variable : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(variable))
            arguments.push_back(std::string(variable) + "=" + value);
    }
    arguments.push_back("XDG_DATA_HOME=" + AppDataFolder());
    arguments.push_back(Utf16ToUtf8(program));
    for (std::string& token : SplitSwitches(switchText))
        arguments.push_back(std::move(token));
    return arguments;
}

bool CanRestartElevated() {
    return access(kPkexec, X_OK) == 0;
}

int32_t RestartElevated(std::u16string_view program, std::u16string_view switchText) {
    if (program.empty() || program.front() != u'/') return 0;
    if (!CanRestartElevated()) return 0;
    return RunThroughLauncher(kPkexec, ElevatedCommand(program, switchText));
}

}  // namespace tolvane
