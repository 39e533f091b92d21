#!/usr/bin/env bash
# End to end, the database file against what may stand at its path: a FIFO that nothing writes
# to, read-only so that it cannot be opened for reading and writing, is set aside like a damaged
# database and the index built afresh; a search typed meanwhile and the session's end (SIGTERM)
# never wait for it. The program runs as an ordinary user (as nobody when the test runs as root,
# who could open the FIFO for both).
#   database_file_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" database_file_end_to_end_test "$1"

mkdir -p "$work/tree/folder" "$work/home/.local/share/Tolvane"
touch "$work/tree/folder/found_after_the_rebuild.txt"
database="$work/home/.local/share/Tolvane/lunq_1.0.db"
mkfifo -m 0444 "$database"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work"
    chown -R 65534:65534 "$work/home" "$work/run" "$work/tree"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
e2e_start_display
env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TOLVANE_TEST_INDEX_ROOTS="$work/tree" \
    LSAN_OPTIONS="suppressions=$work/lsan.supp" "${as_user[@]}" "$work/prog/Tolvane" \
    >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
e2e_wait_for_window
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool type --delay 40 "found"
wait_for 60 "the rebuilt database" test -f "$database"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM after a FIFO stood at the database's path"
test -p "$database.damaged" || fail "the FIFO was not set aside as $database.damaged"
e2e_database_holds found_after_the_rebuild.txt || fail "the rebuilt database lacks the tree"
echo "database_file_end_to_end_test: passed"
