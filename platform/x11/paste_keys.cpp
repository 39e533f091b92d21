/*
 * Picks the paste keys for a window by looking up both of its WM_CLASS names in a fixed table of
 * terminals, with the case of ASCII letters ignored. A name in no entry gets Ctrl+V. The copy keys
 * follow from the paste keys alone, so the two always agree on which group of programs a window
 * belongs to.
 */
#include "platform/x11/paste_keys.h"

#include <array>
#include <utility>

namespace tolvane {
namespace {

// Only A–Z are folded; any other byte must match exactly. For example, "XTerm" equals "xterm",
// while different lengths fail at once.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Terminals by a WM_CLASS name of theirs (instance or class).
constexpr std::array<std::pair<std::string_view, PasteChord>, 39> kTerminals = {{
    // The xterm family: Shift+Insert pastes PRIMARY; Ctrl+Shift+V is a literal-next there.
    {"xterm", PasteChord::ShiftInsert},
    {"uxterm", PasteChord::ShiftInsert},
    {"urxvt", PasteChord::ShiftInsert},
    {"urxvtc", PasteChord::ShiftInsert},
    {"rxvt", PasteChord::ShiftInsert},
    {"rxvt-unicode", PasteChord::ShiftInsert},
    {"aterm", PasteChord::ShiftInsert},
    {"eterm", PasteChord::ShiftInsert},
    {"mlterm", PasteChord::ShiftInsert},
    // Ctrl+Shift+V pastes the clipboard.
    {"gnome-terminal", PasteChord::ControlShiftV},
    {"gnome-terminal-server", PasteChord::ControlShiftV},
    {"kgx", PasteChord::ControlShiftV},
    {"org.gnome.console", PasteChord::ControlShiftV},
    {"org.gnome.ptyxis", PasteChord::ControlShiftV},
    {"xfce4-terminal", PasteChord::ControlShiftV},
    {"mate-terminal", PasteChord::ControlShiftV},
    {"lxterminal", PasteChord::ControlShiftV},
    {"qterminal", PasteChord::ControlShiftV},
    {"konsole", PasteChord::ControlShiftV},
    {"yakuake", PasteChord::ControlShiftV},
    {"tilix", PasteChord::ControlShiftV},
    {"terminator", PasteChord::ControlShiftV},
    {"sakura", PasteChord::ControlShiftV},
    {"guake", PasteChord::ControlShiftV},
    {"tilda", PasteChord::ControlShiftV},
    {"roxterm", PasteChord::ControlShiftV},
    {"terminology", PasteChord::ControlShiftV},
    {"deepin-terminal", PasteChord::ControlShiftV},
    {"cool-retro-term", PasteChord::ControlShiftV},
    {"alacritty", PasteChord::ControlShiftV},
    {"kitty", PasteChord::ControlShiftV},
    {"st", PasteChord::ControlShiftV},
    {"st-256color", PasteChord::ControlShiftV},
    {"org.wezfurlong.wezterm", PasteChord::ControlShiftV},
    {"termite", PasteChord::ControlShiftV},
    {"foot", PasteChord::ControlShiftV},
    {"footclient", PasteChord::ControlShiftV},
    {"contour", PasteChord::ControlShiftV},
    {"tabby", PasteChord::ControlShiftV},
}};

}  // namespace

PasteChord PasteChordForWindowClass(std::string_view instance, std::string_view windowClass) {
    // The first entry in table order wins, and a match on either name is enough: instance
    // "st-256color" with class "St" matches on the instance.
    for (const auto& [name, keys] : kTerminals) {
        if (SameLetters(name, instance) || SameLetters(name, windowClass)) return keys;
    }
    // Unknown names, and empty ones, fall back to Ctrl+V.
    return PasteChord::ControlV;
}

CopyChord CopyChordFor(PasteChord keys) {
    // Every enumerator is listed and there is no default; ControlV breaks out of the switch to the
    // Ctrl+C return, which also covers any value outside the enum.
    switch (keys) {
        case PasteChord::ControlShiftV: return CopyChord::ControlShiftC;
        case PasteChord::ShiftInsert: return CopyChord::ReadPrimary;
        case PasteChord::ControlV: break;
    }
    return CopyChord::ControlC;
}

}  // namespace tolvane
