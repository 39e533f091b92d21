#include "platform/x11/paste_keys.h"

#include <array>
#include <utility>

namespace tolvane {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Terminals by a WM_CLASS name of theirs (instance or class).
constexpr std::array<std::pair<std::string_view, PasteKeys>, 39> kTerminals = {{
    // The xterm family: Shift+Insert pastes PRIMARY; Ctrl+Shift+V is a literal-next there.
    {"xterm", PasteKeys::ShiftInsert},
    {"uxterm", PasteKeys::ShiftInsert},
    {"urxvt", PasteKeys::ShiftInsert},
    {"urxvtc", PasteKeys::ShiftInsert},
    {"rxvt", PasteKeys::ShiftInsert},
    {"rxvt-unicode", PasteKeys::ShiftInsert},
    {"aterm", PasteKeys::ShiftInsert},
    {"eterm", PasteKeys::ShiftInsert},
    {"mlterm", PasteKeys::ShiftInsert},
    // Ctrl+Shift+V pastes the clipboard.
    {"gnome-terminal", PasteKeys::ControlShiftV},
    {"gnome-terminal-server", PasteKeys::ControlShiftV},
    {"kgx", PasteKeys::ControlShiftV},
    {"org.gnome.console", PasteKeys::ControlShiftV},
    {"org.gnome.ptyxis", PasteKeys::ControlShiftV},
    {"xfce4-terminal", PasteKeys::ControlShiftV},
    {"mate-terminal", PasteKeys::ControlShiftV},
    {"lxterminal", PasteKeys::ControlShiftV},
    {"qterminal", PasteKeys::ControlShiftV},
    {"konsole", PasteKeys::ControlShiftV},
    {"yakuake", PasteKeys::ControlShiftV},
    {"tilix", PasteKeys::ControlShiftV},
    {"terminator", PasteKeys::ControlShiftV},
    {"sakura", PasteKeys::ControlShiftV},
    {"guake", PasteKeys::ControlShiftV},
    {"tilda", PasteKeys::ControlShiftV},
    {"roxterm", PasteKeys::ControlShiftV},
    {"terminology", PasteKeys::ControlShiftV},
    {"deepin-terminal", PasteKeys::ControlShiftV},
    {"cool-retro-term", PasteKeys::ControlShiftV},
    {"alacritty", PasteKeys::ControlShiftV},
    {"kitty", PasteKeys::ControlShiftV},
    {"st", PasteKeys::ControlShiftV},
    {"st-256color", PasteKeys::ControlShiftV},
    {"org.wezfurlong.wezterm", PasteKeys::ControlShiftV},
    {"termite", PasteKeys::ControlShiftV},
    {"foot", PasteKeys::ControlShiftV},
    {"footclient", PasteKeys::ControlShiftV},
    {"contour", PasteKeys::ControlShiftV},
    {"tabby", PasteKeys::ControlShiftV},
}};

}  // namespace

PasteKeys PasteKeysForWindowClass(std::string_view instance, std::string_view windowClass) {
    for (const auto& [name, keys] : kTerminals) {
        if (SameLetters(name, instance) || SameLetters(name, windowClass)) return keys;
    }
    return PasteKeys::ControlV;
}

}  // namespace tolvane
