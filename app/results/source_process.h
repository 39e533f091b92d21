// SourceProcess: the program the user called the search window from: its top-level window, its
// process and executable, and the text last copied from its selection. The window's middle-button
// handler writes the captured members together under the lock; the plug-in host reads them (host
// functions 800-807). SourceWindow and SourceProcessId are single words, also read without the
// lock. The lock is held alone, only for a copy or a replacement.
//
// The process is the one the window belonged to at the capture, told apart from a later process
// with the same id by its start time: CurrentSourceProcessId names it only while it still runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvane {

struct SourceProcessGroup {
    std::mutex lock;
    std::atomic<intptr_t> SourceWindow{0};    // X11 window id of the top-level window; 0: none yet
    std::atomic<int64_t> SourceProcessId{0};  // its process id; 0: none yet or not known
    uint64_t SourceProcessStart = 0;          // that process's start time; 0: none or unreadable
    std::u16string 进程路径;                  // the executable's full path; empty when unknown
    std::u16string 进程名称;                  // its file name
    std::u16string SourceSelectionText;       // the text host function 805 copied
    int32_t SourceCopyStatus = 0;             // 0 copied, -1 the last copy failed
};
extern SourceProcessGroup SourceProcess;

// Replaces the captured members under the lock (a capturing middle click); the process's start
// time is read here.
void CaptureSourceProcess(intptr_t window, int64_t processId, std::u16string_view path,
                          std::u16string_view name);

// The captured process id while that very process still runs (same id, same start time); 0 when
// none was captured, it has ended, or its start could not be read at the capture.
int64_t CurrentSourceProcessId();

// Copies of the executable's name and path taken under the lock.
std::u16string CopySourceProcessName();
std::u16string CopySourceProcessPath();

}  // namespace tolvane
