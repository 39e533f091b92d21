/*
 * Keeps the one installed HostWindow in an InstalledService; installing a window returns the one
 * it replaces.
 */
#include "app/pluginhost/host_window.h"

#include "util/installed_service.h"

namespace tolvane {
namespace {
InstalledService<HostWindow> g_window;
}  // namespace

std::shared_ptr<HostWindow> SetHostWindow(std::shared_ptr<HostWindow> window) {
    return g_window.Set(std::move(window));
}

std::shared_ptr<HostWindow> CurrentHostWindow() {
    return g_window.Get();
}

}  // namespace tolvane
