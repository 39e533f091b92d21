/*
 * Supplies the program's own ProcOpsServices and holds whichever services are installed.
 * DesktopProcOps forwards each call to SourceWindows for the window state and title, to the
 * platform lookup for a process's start time, to procops::TerminateProgram, or to the file
 * manager. One process-wide holder starts out with DesktopProcOps; SetProcOpsServices swaps it and
 * returns the previous services, and CurrentProcOpsServices reads it.
 */
#include "plugins/procops/procops_services.h"

#include <utility>

#include "platform/process_identity.h"
#include "platform/text_codec.h"
#include "platform/x11/file_manager.h"
#include "plugins/procops/process_control.h"
#include "plugins/procops/source_windows.h"
#include "util/installed_service.h"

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
    uint64_t ProcessStartTime(int64_t processId) override {
        return tolvane::ProcessStartTime(processId);
    }
    bool TerminateProgram(int64_t processId, uint64_t startTime,
                          std::u16string_view program) override {
        return procops::TerminateProgram(processId, startTime, program);
    }
    bool ShowInFolder(std::u16string_view path) override {
        std::u16string why;  // the row says its own words for a failure
        // The path is converted to UTF-8 for the platform call; the reason it writes into `why` is
        // dropped, and only the success flag reaches the caller.
        return tolvane::ShowInFolder(Utf16ToUtf8(path), why);
    }
};

// Created with the desktop services already installed, so calls made before any SetProcOpsServices
// reach the real display and /proc.
InstalledService<ProcOpsServices> g_services{std::make_shared<DesktopProcOps>()};

}  // namespace

std::shared_ptr<ProcOpsServices> SetProcOpsServices(std::shared_ptr<ProcOpsServices> services) {
    // Null installs a fresh DesktopProcOps rather than null, so CurrentProcOpsServices never
    // returns null and tests can restore the program's own services.
    if (!services) services = std::make_shared<DesktopProcOps>();
    return g_services.Set(std::move(services));
}

std::shared_ptr<ProcOpsServices> CurrentProcOpsServices() {
    return g_services.Get();
}

}  // namespace tolvane::procops
