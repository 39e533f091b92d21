#!/usr/bin/env bash
# End to end, as a user: the real program on its own virtual display with a window manager and
# its tray, a home folder of its own and a fixture tree as its index. Types a query into the
# search box, copies the found row with Ctrl+C and reads the clipboard, then quits through the
# tray menu's exit command and checks the database it wrote.
#   end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" end_to_end_test "$1"

mkdir -p "$work/tree/docs" "$work/tree/other"
unique="e2e_$(date +%s)_$$_report.txt"
touch "$work/tree/docs/$unique" "$work/tree/other/decoy.txt" "$work/tree/readme.md"
e2e_start_display
e2e_start_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"

# The window comes up with the search box focused; the index is listed once it is built.
wait_for 60 "the index" test -f "$work/home/.local/share/Tolvane/lunq_1.0.db"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool type --delay 40 "${unique%.txt}"

# Into the list (its first row becomes the current one) and copy the row; the search runs
# while we type, so the copy is tried again until the row is there.
expected="$work/tree/docs/$unique"
copied=""
for _ in $(seq 1 100); do
    xdotool key Tab
    sleep 0.1
    xdotool key ctrl+c
    sleep 0.1
    copied="$(xclip -selection clipboard -o 2>/dev/null || true)"
    [ "$copied" = "$expected" ] && break
    xdotool key shift+Tab
done
[ "$copied" = "$expected" ] || fail "the list did not show the fixture (clipboard: '$copied')"

e2e_quit_through_tray
e2e_database_holds "$unique" || fail "the database does not hold the fixture"
[ ! -s "$work/messages.log" ] || fail "unexpected message boxes"

# Started hidden (-zqd=1) the window waits in the tray; a double click on the icon shows it.
# Hiding on focus loss: no taskbar button, kept above while it has the focus, hidden when
# another program's window takes the focus. The session's end (SIGTERM) ends it in order.
printf '{"失去焦点隐藏窗口":true}' > "$work/prog/Config/设置.json"
e2e_switches=(-zqd=1)
e2e_launch_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
tray_icon() { xwininfo -children -name SystemTray | grep -q "1 child"; }
wait_for 60 "the tray icon" tray_icon
! xdotool search --onlyvisible --name "Tolvane" >/dev/null 2>&1 ||
    fail "-zqd=1 showed the window"
xdotool mousemove $(e2e_tray_center) click --repeat 2 --delay 80 1
e2e_wait_for_window
has_states() { xprop -id "$window" _NET_WM_STATE | grep -q "_NET_WM_STATE_SKIP_TASKBAR.*_NET_WM_STATE_ABOVE\|_NET_WM_STATE_ABOVE.*_NET_WM_STATE_SKIP_TASKBAR"; }
wait_for 10 "the window's states (no taskbar button, above)" has_states
display -size 200x100 xc:white >/dev/null 2>&1 &
pids+=($!)
is_hidden() { ! xdotool search --onlyvisible --name "Tolvane" | grep -qx "$window"; }
wait_for 20 "the window to hide when another program took the focus" is_hidden
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM"
echo "end_to_end_test: passed"
