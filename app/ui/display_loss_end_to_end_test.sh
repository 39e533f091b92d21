#!/usr/bin/env bash
# End to end, the loss of the X display in each stage of the program's life ends it in order:
# during the first build (the walk), while the database loads, during the catch-up after the
# load, and idle just after a change. Each end comes within the end's limits, with status 0 and
# the database saved, or status 4 when what the program held is not saved (a walk cut short);
# never a hang.
#   display_loss_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" display_loss_end_to_end_test "$1"

database="$work/home/.local/share/Tolvane/lunq_1.0.db"
# A tree large enough that a walk and a catch-up take a while on a slow machine.
for i in $(seq 0 59); do
    mkdir -p "$work/tree/d$i"
    (cd "$work/tree/d$i" && touch $(seq -f "f%g.txt" 1 300))
done

# Kills the display the program runs on (and its window manager).
kill_display() {
    for pid in "${pids[@]}"; do
        [ "$pid" = "$program" ] || kill "$pid" 2>/dev/null || true
    done
}

# The first start: the display goes while the walk may still run.
e2e_start_display
e2e_launch_program
# The window's title names the root being walked, then the walk's end.
wait_for 60 "the walk" xdotool search --name "枚举"
kill_display
e2e_wait_for_end "after the display went during the build"
case "$status" in
    0) test -s "$database" || fail "status 0 after the build without a database" ;;
    4) ;;
    *) fail "the end during the build had status $status" ;;
esac

# A start that builds the database whole, for the stages below.
e2e_start_display
e2e_start_program
wait_for 120 "the index" test -s "$database"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM after the build"

# The load waits for the file another process holds: the display goes meanwhile.
(exec 9<"$database" && flock 9 && touch "$work/held" && exec sleep 100) &
holder=$!
pids+=($holder)
wait_for 30 "the hold on the database" test -f "$work/held"
e2e_start_display
e2e_start_program
kill_display
e2e_wait_for_end "after the display went while the database loaded"
[ "$status" = 0 ] || fail "the end while the database loaded had status $status"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
rm -f "$work/held"

# Changes made while the program was not running: the display goes while the catch-up may run.
touch "$work/tree/d0/made_while_stopped.txt"
for i in $(seq 1 59); do touch "$work/tree/d$i/f1.txt"; done
e2e_start_display
e2e_start_program
kill_display
e2e_wait_for_end "after the display went during the catch-up"
[ "$status" = 0 ] || fail "the end during the catch-up had status $status"

# Idle, caught up: a change a moment before the display goes reaches the database.
# (The program's own search says when the change is in the index: a fixed pause would not, on a
# loaded machine.)
draw_log="$work/draw.log"
: > "$draw_log"
e2e_start_display
e2e_start_program TOLVANE_TEST_DRAW_LOG="$draw_log"
wait_for 120 "the catch-up" grep -q "caught up with the disk" "$work/program.log"
touch "$work/tree/d0/made_just_before.txt"
search made_just_before "«made_just_before».txt"
kill_display
e2e_wait_for_end "after the display went when idle"
[ "$status" = 0 ] || fail "the end when idle had status $status"
for name in made_while_stopped.txt made_just_before.txt; do
    e2e_database_holds "$name" || fail "the database does not hold $name"
done
echo "display_loss_end_to_end_test: passed"
