#!/usr/bin/env bash
# End to end, the program's start and end: a second start shows its window while the database
# still loads; what changed on the disk while the program was not running reaches the index; the
# session's end (SIGTERM) during the catch-up ends it promptly with the database saved; a lost
# display saves the database and ends the program with status 0.
#   start_and_end_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" start_and_end_end_to_end_test "$1"

database="$work/home/.local/share/Tolvane/lunq_1.0.db"
# The plug-ins a user's program folder holds load while the database does: the window comes first
# all the same.
plugins="$(dirname "$1")/Plugins"
[ -d "$plugins" ] && cp -r "$plugins" "$work/prog/Plugins"
# A tree large enough that a catch-up takes a while on a slow machine.
for i in $(seq 0 39); do
    mkdir -p "$work/tree/d$i"
    (cd "$work/tree/d$i" && touch $(seq -f "f%g.txt" 1 200))
done
e2e_start_display
xvfb="${pids[0]}"

# The first start builds the database; the tray's exit command saves it.
e2e_start_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
wait_for 120 "the index" test -f "$database"
e2e_quit_through_tray

# A second start while another process holds the database file: the load waits for it, and the
# window is there meanwhile.
# The holder is the process that holds the file: killing it lets the file go.
(exec 9<"$database" && flock 9 && touch "$work/held" && exec sleep 100) &
holder=$!
pids+=($holder)
wait_for 30 "the hold on the database" test -f "$work/held"
e2e_start_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
kill -0 "$holder" 2>/dev/null || fail "the window came only after the database was let go"
kill "$holder"
wait "$holder" 2>/dev/null || true
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM while the database loaded"

# Files made, removed and renamed while the program was not running, then the session's end
# (SIGTERM) while the catch-up may still run: a prompt end, the database saved.
touch "$work/tree/d0/made_while_stopped.txt"
mv "$work/tree/d1" "$work/tree/d1_renamed_while_stopped"
for i in $(seq 2 39); do touch "$work/tree/d$i/f1.txt"; done
e2e_start_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM during the catch-up"
test -s "$database" || fail "no database after SIGTERM"

# The next start catches up whatever was left; the display then goes away: the database is
# saved and the program ends with status 0.
touch "$work/tree/d0/made_before_the_display_went.txt"
e2e_start_program TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
# The program says on standard error when the catch-up is done.
wait_for 120 "the catch-up" grep -q "caught up with the disk" "$work/program.log"
kill "$xvfb"
e2e_expect_clean_end "after the display went away"
for name in made_while_stopped.txt d1_renamed_while_stopped made_before_the_display_went.txt; do
    e2e_database_holds "$name" || fail "the database does not hold $name"
done
echo "start_and_end_end_to_end_test: passed"
