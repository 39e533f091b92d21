// The places where start-up, the searches and the exit call the middle-button activation and the
// per-program associations (the source program under the pointer and the file types of each
// program): middle_button.h and process_association.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/results/extra_rows.h"

namespace tolvane {

class Application;

struct DesktopHooks {
    // Start-up, UI thread: fills app.ProgramFileTypes.
    static void BuildProgramFileTypes(Application& app);
    // Start-up, UI thread: starts watching the middle button; false when it could not.
    static bool InstallMiddleButtonWatch(Application& app);
    // Exit, UI thread: stops watching the middle button.
    static void RemoveMiddleButtonWatch(Application& app);
};

}  // namespace tolvane
