/*
 * Records the captured source window, process and executable under one lock and hands out copies.
 * The process's start time, read at the capture and again at each query, tells whether the id
 * still names the same process.
 */
#include "app/results/source_process.h"

#include "platform/process_identity.h"

namespace tolvane {

SourceProcessGroup SourceProcess;

void CaptureSourceProcess(intptr_t window, int64_t processId, std::u16string_view path,
                          std::u16string_view name) {
    // The start time is read before the lock is taken, so the lock is not held for the read; a
    // non-positive id stores start 0, which CurrentSourceProcessId treats as no process.
    const uint64_t start = processId > 0 ? ProcessStartTime(processId) : 0;
    std::lock_guard<std::mutex> hold(SourceProcess.lock);
    SourceProcess.SourceWindow.store(window);
    SourceProcess.SourceProcessId.store(processId);
    SourceProcess.SourceProcessStart = start;
    SourceProcess.进程路径.assign(path);
    SourceProcess.进程名称.assign(name);
}

int64_t CurrentSourceProcessId() {
    int64_t processId = 0;
    uint64_t start = 0;
    {
        std::lock_guard<std::mutex> hold(SourceProcess.lock);
        processId = SourceProcess.SourceProcessId.load();
        start = SourceProcess.SourceProcessStart;
    }
    // Id and start come from one hold of the lock, so they belong to the same capture; the fresh
    // start time is read after the lock is released.
    if (processId <= 0 || start == 0) return 0;
    return ProcessStartTime(processId) == start ? processId : 0;
}

std::u16string CopySourceProcessName() {
    std::lock_guard<std::mutex> hold(SourceProcess.lock);
    return SourceProcess.进程名称;
}

std::u16string CopySourceProcessPath() {
    std::lock_guard<std::mutex> hold(SourceProcess.lock);
    return SourceProcess.进程路径;
}

}  // namespace tolvane
