// The program a running process is, as the desktop names programs: the path of its executable
// (/proc/<pid>/exe), and for a Windows program run under Wine, whose executable is one of Wine's
// loaders, the Windows executable its command line names ("C:\windows\notepad.exe"), so that
// Windows program names and "*.exe" patterns keep their meaning.
//
// Thread-safe: plain reads of /proc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The executable path of the process (UTF-8 bytes as the system gives them), or the Windows
// executable of a Wine process; empty when the process is gone or not ours to look at.
std::string ProcessImagePath(int64_t processId);

// True when the path's file name is one of Wine's loaders (wine, wine64, wine-preloader,
// wine64-preloader).
bool IsWineLoader(std::string_view executablePath);

// The first argument that names a Windows executable (ends with ".exe", any letter case);
// empty when none does.
std::string WindowsProgramOf(const std::vector<std::string>& commandLine);

// The NUL-separated arguments of /proc/<pid>/cmdline; empty when unreadable.
std::vector<std::string> ProcessCommandLine(int64_t processId);

}  // namespace tolvane
