// The search window called up with the middle mouse button anywhere on the desktop.
//
// A press while another window is in front captures that window's program as the source of the
// search (its window, process, executable path and name), brings the search window up centred
// on the screen under the pointer and offers the source program's process rows. A press while
// the search window itself is in front types the source program's association into the search
// box, or says that it has none.
//
// The presses come from a MiddleButtonWatch on the X display (platform/x11), whose thread hands
// each one to the UI thread. OnMiddleButton and the watch's start and stop run on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

class DesktopSession;
class SearchWindow;

// How long a capturing press keeps asking for the search window to come to the front.
inline constexpr uint64_t kShowActivateWait = 1000;

// Handles one press with the client window under the pointer (0 over the desktop's background).
// Always 1: the press is the program's own.
int32_t OnMiddleButton(SearchWindow& window, DesktopSession& desktop, intptr_t windowUnderPointer);

// Starts watching the middle button and delivers its presses to OnMiddleButton on the UI thread;
// false when no watch could be set up. Where the button can only be observed (another program
// holds it) this is said once on standard error.
bool StartMiddleButtonWatch(SearchWindow& window, std::shared_ptr<DesktopSession> desktop);

// Stops the watch; presses still on their way are dropped.
void StopMiddleButtonWatch();

}  // namespace tolvane
