#include "app/results/source_process.h"

namespace tolvane {

SourceProcessGroup SourceProcess;

void CaptureSourceProcess(intptr_t window, int64_t processId, std::u16string_view path,
                          std::u16string_view name) {
    std::lock_guard<std::mutex> hold(SourceProcess.lock);
    SourceProcess.SourceWindow.store(window);
    SourceProcess.SourceProcessId.store(processId);
    SourceProcess.进程路径.assign(path);
    SourceProcess.进程名称.assign(name);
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
