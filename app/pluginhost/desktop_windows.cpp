/*
 * Keeps the one installed DesktopWindows in a process-wide InstalledService, set and read through
 * it, and provides the default clock and pause.
 */
#include "app/pluginhost/desktop_windows.h"

#include <chrono>
#include <thread>

#include "util/installed_service.h"
#include "platform/clock.h"

namespace tolvane {
namespace {
InstalledService<DesktopWindows> g_windows;
}  // namespace

uint64_t DesktopWindows::Tick() {
    return TickCount64();
}

void DesktopWindows::Pause(int32_t milliseconds) {
    // A zero or negative pause returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::shared_ptr<DesktopWindows> SetDesktopWindows(std::shared_ptr<DesktopWindows> windows) {
    return g_windows.Set(std::move(windows));
}

std::shared_ptr<DesktopWindows> CurrentDesktopWindows() {
    return g_windows.Get();
}

}  // namespace tolvane
