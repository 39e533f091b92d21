// The keys that paste in a window, and copy from it, by the program its WM_CLASS names. Most programs paste the
// clipboard with Ctrl+V; a terminal reads Ctrl+V as "insert the next key literally", and pastes
// with keys of its own: Ctrl+Shift+V in most, while the xterm family has no key for the clipboard
// and pastes the PRIMARY selection with Shift+Insert (the caller puts the text there first).
//
// Thread-safe: a pure function over a fixed table.
#pragma once

#include <string_view>

namespace tolvane {

enum class PasteChord {
    ControlV,       // the clipboard, in every program not known otherwise
    ControlShiftV,  // the clipboard, in most terminals
    ShiftInsert,    // the PRIMARY selection, in terminals of the xterm family
};

// The keys for a window of that WM_CLASS instance and class (ASCII letter case ignored; either
// name known is enough).
PasteChord PasteChordForWindowClass(std::string_view instance, std::string_view windowClass);

// How the selection of a window that pastes with `keys` is copied: Ctrl+C, which a terminal
// takes as an interrupt for the program running in it, only where Ctrl+V pastes; Ctrl+Shift+C
// in the terminals that paste with Ctrl+Shift+V; and no key at all in the xterm family, whose
// selection is the PRIMARY selection as soon as it is made.
enum class CopyChord { ControlC, ControlShiftC, ReadPrimary };
CopyChord CopyChordFor(PasteChord keys);

}  // namespace tolvane
