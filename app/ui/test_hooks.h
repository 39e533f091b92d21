// Hooks through which the program's end-to-end tests steer a real run, read from the
// environment once at start-up. Without these variables the program behaves as shipped.
//   TOLVANE_TEST_INDEX_ROOTS  folders to index instead of the disks (absolute, ":"-separated)
//   TOLVANE_TEST_MESSAGE_LOG  a file that receives every message box instead of the screen, one
//                             line each: icon number, caption and text separated by tabs (line
//                             breaks of the text written as "\n"); every box is answered as if
//                             closed without a choice
//   TOLVANE_TEST_DRAW_LOG     a file that receives the text of every highlighted cell the list
//                             draws, one line each time, highlighted runs between « and »
// Call on the UI thread before the Application is constructed.
#pragma once

#include "app/ui/application.h"

namespace tolvane {

void ApplyTestHooks(ApplicationServices& services);

}  // namespace tolvane
