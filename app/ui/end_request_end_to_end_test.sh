#!/usr/bin/env bash
# End to end, one end request (SIGTERM, as the session sends at its end) ends the program
# whatever box is open: a box of the start (the window layout unreadable, the list's row layout
# unreadable, shown with the window already built) and a box opened while the program runs.
# Each box is real (no message log), so that the signal meets the box's own loop.
#   end_request_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" end_request_end_to_end_test "$1"

touch "$work/tree/a.txt"
e2e_start_display
box_open() { xdotool search --onlyvisible --name "^信息:$"; }

# A box of the start: the layout file named is unreadable (a folder in its place).
for layout in 窗口.xml 表项布局.xml; do
    rm -rf "$work/prog/UI"
    cp -r "$(dirname "$1")/UI" "$work/prog/UI"
    rm "$work/prog/UI/$layout" && mkdir "$work/prog/UI/$layout"
    e2e_launch_program
    wait_for 60 "the box about $layout" box_open
    kill -TERM "$program"
    e2e_expect_clean_end "on one SIGTERM while the box about $layout was open"
done
[ ! -e "$work/home/.local/share/Tolvane/lunq_1.0.db" ] ||
    fail "the engine started although the program was asked to end during its start"

# A box opened while the program runs (the tray menu's options): the database is saved.
rm -rf "$work/prog/UI"
cp -r "$(dirname "$1")/UI" "$work/prog/UI"
e2e_start_program
e2e_open_tray_menu
xdotool key Up Up Return
wait_for 30 "the options box" box_open
wait_for 120 "the index" test -f "$work/home/.local/share/Tolvane/lunq_1.0.db"
kill -TERM "$program"
e2e_expect_clean_end "on one SIGTERM while a box was open"
echo "end_request_end_to_end_test: passed"
