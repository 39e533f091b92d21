// The places where start-up and the exit call the middle-button activation and the per-program
// associations (the source program under the pointer and the file types of each program):
// middle_button.h and process_association.h.
#pragma once

#include "util/key_value_document.h"

namespace tolvane {

class SearchWindow;

struct DesktopHooks {
    // Start-up, UI thread: fills `types` from the desktop's file-type handlers.
    static void BuildProgramFileTypes(KeyValueTable& types);
    // Start-up, UI thread: starts watching the middle button for `window`; false when it could
    // not.
    static bool InstallMiddleButtonWatch(SearchWindow& window);
    // Exit, UI thread: stops watching the middle button.
    static void RemoveMiddleButtonWatch();
};

}  // namespace tolvane
