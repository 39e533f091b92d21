// What the source-program operations ask of the desktop and the system: the keep-above state and
// the title of a window (named by its X11 client window id), ending a process, and showing a file
// in its folder. The program's services work on the X display and /proc; tests install fakes.
//
// Thread-safe: installing and every call may happen on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::procops {

class ProcOpsServices {
  public:
    virtual ~ProcOpsServices() = default;

    // Whether the window manager keeps the window above the others; false for no window.
    virtual bool IsKeptAbove(uint64_t window) = 0;
    // Asks the window manager to keep the window above the others, or to stop, without moving
    // or resizing it; false when there is no such window.
    virtual bool SetKeepAbove(uint64_t window, bool above) = 0;
    // The window's title; empty when it has none or there is no such window.
    virtual std::u16string WindowTitle(uint64_t window) = 0;
    // Gives the window this title (an empty one included); false when there is no such window.
    virtual bool SetWindowTitle(uint64_t window, std::u16string_view title) = 0;

    // The process's start time (ProcessStartTime); 0 when there is no such process.
    virtual uint64_t ProcessStartTime(int64_t processId) = 0;
    // Ends the process, when it still is the one that started at `startTime` and runs `program`
    // (the executable path the host recorded for it); false when it was not ended (see
    // TerminateProgram in process_control.h).
    virtual bool TerminateProgram(int64_t processId, uint64_t startTime,
                                  std::u16string_view program) = 0;
    // Shows the file selected in its folder (the file manager over D-Bus, else the folder opened
    // with the desktop's application); false when neither worked.
    virtual bool ShowInFolder(std::u16string_view path) = 0;
};

// Installs services (null restores the program's own); returns the previous ones.
std::shared_ptr<ProcOpsServices> SetProcOpsServices(std::shared_ptr<ProcOpsServices> services);
// The installed services (never null).
std::shared_ptr<ProcOpsServices> CurrentProcOpsServices();

}  // namespace tolvane::procops
