/*
 * Checks pairs of WM_CLASS names against the paste and copy keys expected for them. The cases
 * cover letter case, a match on only one of the two names, names that merely contain a known one,
 * and empty names. Each case feeds the paste result into CopyChordFor.
 */
#include "platform/x11/paste_keys.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(PasteChordTest, TerminalsPasteAndCopyWithTheirOwnKeys) {
    const struct {
        const char* instance;
        const char* windowClass;
        PasteChord paste;
        CopyChord copy;
    } cases[] = {
        {"xterm", "XTerm", PasteChord::ShiftInsert, CopyChord::ReadPrimary},
        {"xterm", "UXTerm", PasteChord::ShiftInsert, CopyChord::ReadPrimary},
        {"urxvt", "URxvt", PasteChord::ShiftInsert, CopyChord::ReadPrimary},
        {"gnome-terminal-server", "Gnome-terminal", PasteChord::ControlShiftV,
         CopyChord::ControlShiftC},
        {"xfce4-terminal", "Xfce4-terminal", PasteChord::ControlShiftV, CopyChord::ControlShiftC},
        {"konsole", "konsole", PasteChord::ControlShiftV, CopyChord::ControlShiftC},
        {"Alacritty", "Alacritty", PasteChord::ControlShiftV, CopyChord::ControlShiftC},
        {"st-256color", "St", PasteChord::ControlShiftV, CopyChord::ControlShiftC},
        {"mousepad", "Mousepad", PasteChord::ControlV, CopyChord::ControlC},
        {"geany", "Geany", PasteChord::ControlV, CopyChord::ControlC},
        {"xterminal", "XTermish", PasteChord::ControlV, CopyChord::ControlC},
        {"", "", PasteChord::ControlV, CopyChord::ControlC},
    };
    for (const auto& c : cases) {
        const PasteChord paste = PasteChordForWindowClass(c.instance, c.windowClass);
        EXPECT_EQ(paste, c.paste) << c.windowClass;
        // The copy keys are derived from the actual paste result, so a wrong lookup shows up in
        // both checks.
        EXPECT_EQ(CopyChordFor(paste), c.copy) << c.windowClass;
    }
}

}  // namespace
}  // namespace tolvane
