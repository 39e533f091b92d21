// Opening a web link with the desktop's default browser (through QDesktopServices, never a
// shell command line). Only absolute http and https links with a host are opened; anything else
// is refused with an error text, and so is every link where the desktop has no application for
// web links ($BROWSER, or an association with x-scheme-handler/http or https): its opener would
// start and fail on its own, unseen.
//
// Call on the UI thread of a running QGuiApplication.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// True when the desktop took the link; otherwise false with `error` saying why.
bool OpenWithShell(std::u16string_view link, std::u16string& error);

}  // namespace tolvane
