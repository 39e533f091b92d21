#!/usr/bin/env bash
# End to end, the tray as a desktop session gives it: a panel (icewm) that starts after the
# program, as it often does at log-in, gets the icon as soon as it is there, and so does the
# panel started anew; until then the program started hidden shows its window. The tray's menu
# opens while a box of the program is open, and its exit command ends the program.
#   tray_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" tray_end_to_end_test "$1"

touch "$work/tree/a.txt"
# The display alone: the window manager and its tray come later.
e2e_start_display_alone
icon_docked() { xwininfo -name SystemTray -tree | grep -q '"Tolvane"'; }
box_open() { xdotool search --onlyvisible --name "^信息:$"; }

# Started hidden with no tray: the window shows, since nothing else could bring it back.
e2e_switches=(-zqd=true)
e2e_start_program
icon_docked 2>/dev/null && fail "an icon in a tray that is not there"

e2e_start_panel
wait_for 30 "the icon in the tray that came after the program" icon_docked

# The panel started anew: the icon comes back into its tray.
kill "$panel"
wait "$panel" 2>/dev/null || true
e2e_start_panel
wait_for 30 "the icon in the tray started anew" icon_docked

# A box of the program open (the tray menu's options): the tray's menu still opens, and its
# exit command ends the program.
e2e_open_tray_menu
xdotool key Up Up Return
wait_for 30 "the options box" box_open
e2e_quit_through_tray
echo "tray_end_to_end_test: passed"
