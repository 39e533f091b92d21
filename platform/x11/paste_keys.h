// The keys that paste in a window, by the program its WM_CLASS names. Most programs paste the
// clipboard with Ctrl+V; a terminal reads Ctrl+V as "insert the next key literally", and pastes
// with keys of its own: Ctrl+Shift+V in most, while the xterm family has no key for the clipboard
// and pastes the PRIMARY selection with Shift+Insert (the caller puts the text there first).
//
// Thread-safe: a pure function over a fixed table.
#pragma once

#include <string_view>

namespace tolvane {

enum class PasteKeys {
    ControlV,       // the clipboard, in every program not known otherwise
    ControlShiftV,  // the clipboard, in most terminals
    ShiftInsert,    // the PRIMARY selection, in terminals of the xterm family
};

// The keys for a window of that WM_CLASS instance and class (ASCII letter case ignored; either
// name known is enough).
PasteKeys PasteKeysForWindowClass(std::string_view instance, std::string_view windowClass);

}  // namespace tolvane
