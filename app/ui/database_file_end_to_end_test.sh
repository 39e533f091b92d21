#!/usr/bin/env bash
# End to end, the database file against what may stand at its path: a FIFO that nothing writes
# to, read-only so that it cannot be opened for reading and writing, is set aside like a damaged
# database and the index built afresh; a search typed meanwhile and the session's end (SIGTERM)
# never wait for it. The program runs as an ordinary user (as nobody when the test runs as root,
# who could open the FIFO for both). Then, where a tmpfs can be mounted, a save that fails for
# want of space is said with its cause, and once space is freed the exit writes the index.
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

# A save that fails for want of space (a small tmpfs as the data folder, the first build's save),
# then space freed, then SIGTERM: the exit writes the index. Mounting needs root.
mkdir -p "$work/data" "$work/tree2"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=128k,mode=0755 tmpfs "$work/data" 2>/dev/null; then
    trap 'umount "$work/data" 2>/dev/null || true; cleanup' EXIT
    for i in $(seq 0 19); do
        mkdir "$work/tree2/d$i"
        (cd "$work/tree2/d$i" && touch $(seq -f "a_name_long_enough_to_fill_the_disk_%g.txt" 1 200))
    done
    chown -R 65534:65534 "$work/data" "$work/tree2"
    env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
        TOLVANE_TEST_INDEX_ROOTS="$work/tree2" LSAN_OPTIONS="suppressions=$work/lsan.supp" \
        "${as_user[@]}" "$work/prog/Tolvane" >"$work/program.log" 2>&1 &
    program=$!
    pids+=($program)
    wait_for 120 "the failed save" grep -q "could not write the index" "$work/program.log"
    grep -q "could not write the index .*: No space left on device" "$work/program.log" ||
        fail "the failed save does not name its cause"
    mount -o remount,size=16m "$work/data"
    kill -TERM "$program"
    e2e_expect_clean_end "on SIGTERM after a failed save"
    saved="$work/data/Tolvane/lunq_1.0.db"
    test -s "$saved" || fail "the index was not written at the exit once there was room"
    # Names are stored as UTF-16LE, at even or odd offsets; iconv's status tells of skipped bytes.
    iconv -f UTF-16LE -t UTF-8 -c <"$saved" >"$work/saved.txt" 2>/dev/null || true
    tail -c +2 "$saved" | iconv -f UTF-16LE -t UTF-8 -c >>"$work/saved.txt" 2>/dev/null || true
    grep -qa "fill_the_disk_200.txt" "$work/saved.txt" ||
        fail "the database written at the exit lacks the tree"
    umount "$work/data"
else
    echo "database_file_end_to_end_test: the full disk is not tried: mounting a tmpfs needs root"
fi
echo "database_file_end_to_end_test: passed"
