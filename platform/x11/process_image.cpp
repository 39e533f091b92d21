/*
 * Names a process's program from /proc. ProcessImagePath resolves the exe link and strips the
 * suffix that the kernel adds for a deleted file. When the file name is a Wine loader, it returns
 * the first ".exe" argument of the NUL-split cmdline instead, and keeps the loader path when there
 * is none.
 */
#include "platform/x11/process_image.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>

namespace tolvane {
namespace {

std::string ProcFile(int64_t processId, const char* name) {
    return "/proc/" + std::to_string(processId) + "/" + name;
}

bool EndsWithExe(std::string_view text) {
    if (text.size() < 4) return false;
    // Only the last four bytes are case-folded: "App.EXE" gives ".exe" and matches, and a text
    // that is exactly ".exe" matches too.
    std::string tail(text.substr(text.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".exe";
}

}  // namespace

bool IsWineLoader(std::string_view executablePath) {
    // The file name after the last slash is used, or the whole text when there is no slash; a
    // trailing slash leaves an empty name, which matches no loader.
    const size_t slash = executablePath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    static constexpr std::array<std::string_view, 4> kLoaders = {"wine", "wine64", "wine-preloader",
                                                                 "wine64-preloader"};
    for (const std::string_view loader : kLoaders)
        if (name == loader) return true;
    return false;
}

std::string WindowsProgramOf(const std::vector<std::string>& commandLine) {
    // Argument 0 is included, and the first match wins: {"wine", "x.exe", "y.exe"} gives "x.exe".
    for (const std::string& argument : commandLine)
        if (EndsWithExe(argument)) return argument;
    return {};
}

std::vector<std::string> ProcessCommandLine(int64_t processId) {
    std::ifstream file(ProcFile(processId, "cmdline"), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    // A trailing NUL ends the last argument without adding an empty one: "a\0b\0" gives {"a",
    // "b"}. An unreadable file reads as empty, which gives no arguments.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::string ProcessImagePath(int64_t processId) {
    if (processId <= 0) return {};
    std::string path(4096, '\0');
    // readlink writes no terminating NUL, so the returned length alone sets the size.
    const ssize_t length =
        readlink(ProcFile(processId, "exe").c_str(), path.data(), path.size() - 1);
    // A process that is gone, or that we may not inspect, makes readlink fail, and the result is
    // empty.
    if (length <= 0) return {};
    path.resize(static_cast<size_t>(length));
    // An executable replaced on disk (an upgrade) while it runs.
    static constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    if (IsWineLoader(path)) {
        // The command line is read only for loaders, so other processes cost a single readlink.
        std::string program = WindowsProgramOf(ProcessCommandLine(processId));
        if (!program.empty()) return program;
    }
    return path;
}

}  // namespace tolvane
