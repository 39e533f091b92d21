#include "plugins/procops/procops_services.h"

#include <mutex>

#include "plugins/procops/folder_reveal.h"
#include "plugins/procops/process_control.h"
#include "plugins/procops/source_windows.h"

namespace tolvane::procops {

namespace {

class DesktopProcOps final : public ProcOpsServices {
  public:
    bool IsKeptAbove(uint64_t window) override { return SourceWindows::IsKeptAbove(window); }
    bool SetKeepAbove(uint64_t window, bool above) override {
        return SourceWindows::SetKeepAbove(window, above);
    }
    std::u16string WindowTitle(uint64_t window) override {
        return SourceWindows::WindowTitle(window);
    }
    bool SetWindowTitle(uint64_t window, std::u16string_view title) override {
        return SourceWindows::SetWindowTitle(window, title);
    }
    bool TerminateProgram(int64_t processId, std::u16string_view program) override {
        return procops::TerminateProgram(processId, program);
    }
    bool ShowInFolder(std::u16string_view path) override { return procops::ShowInFolder(path); }
};

std::mutex servicesLock;
std::shared_ptr<ProcOpsServices>& Installed() {
    static std::shared_ptr<ProcOpsServices> services = std::make_shared<DesktopProcOps>();
    return services;
}

}  // namespace

std::shared_ptr<ProcOpsServices> SetProcOpsServices(std::shared_ptr<ProcOpsServices> services) {
    if (!services) services = std::make_shared<DesktopProcOps>();
    std::lock_guard<std::mutex> hold(servicesLock);
    Installed().swap(services);
    return services;
}

std::shared_ptr<ProcOpsServices> CurrentProcOpsServices() {
    std::lock_guard<std::mutex> hold(servicesLock);
    return Installed();
}

}  // namespace tolvane::procops
