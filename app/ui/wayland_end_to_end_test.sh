#!/usr/bin/env bash
# End to end, the program on Qt's Wayland platform (QT_QPA_PLATFORM=wayland, or a session without
# XWayland) under a headless compositor (weston): the compositor's end is the display's loss, as
# an X server's is, and ends the program in order, the index saved, status 0 (Qt's own way is to
# end the process at once, status 1, unsaved). The window says what the middle button lacks
# there, and, where an X server runs beside it, how to have it back.
#   wayland_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" wayland_end_to_end_test "$1"
command -v weston >/dev/null || fail "weston is missing (scripts/deps.sh)"

database="$work/home/.local/share/Tolvane/lunq_1.0.db"
touch "$work/tree/a.txt"
unset DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
export QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY=tolvane-test

start_compositor() {
    weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
        >"$work/weston.log" 2>&1 &
    compositor=$!
    pids+=($compositor)
    wait_for 30 "the compositor" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
}
end_compositor() {
    kill "$compositor"
    wait "$compositor" 2>/dev/null || true
    rm -f "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.lock"
}

# No X server: the first start builds its index; the compositor ends once it is saved.
start_compositor
e2e_launch_program
wait_for 60 "the first build's save" test -s "$database"
grep -q "this Wayland session has no X server" "$work/program.log" || fail "no word on the middle button"
end_compositor
e2e_wait_for_end "after the compositor ended"
[ "$status" = 0 ] || fail "the end after the compositor ended had status $status"
grep -q "the display is gone; the index's threads stop and the index is saved" "$work/program.log" ||
    fail "no ordered end after the compositor ended"

# An X server named beside (XWayland): the word is how to have the middle button back. A change
# made while the program did not run is caught up with, and saved at the compositor's end.
touch "$work/tree/made_while_stopped.txt"
start_compositor
e2e_launch_program DISPLAY=:99
wait_for 60 "the catch-up" grep -q "caught up with the disk" "$work/program.log"
grep -q "start Tolvane with QT_QPA_PLATFORM unset" "$work/program.log" || fail "no word on unsetting QT_QPA_PLATFORM"
end_compositor
e2e_wait_for_end "after the compositor ended, caught up"
[ "$status" = 0 ] || fail "the end after the compositor ended, caught up, had status $status"
e2e_database_holds made_while_stopped.txt || fail "the database does not hold made_while_stopped.txt"
echo "wayland_end_to_end_test: passed"
