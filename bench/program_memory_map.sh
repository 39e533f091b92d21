#!/usr/bin/env bash
# Where the running program's memory is: starts build/.../bin/Tolvane on a display of its own
# over a database made by `tolvane-index synth` (bench/program_bench.sh makes and keeps them in
# DB_DIR), waits WAIT seconds (default 7) without typing, then prints its thread count, the
# resident and anonymous totals, and the anonymous mappings above 512 KiB, largest first
# (allocator segments, the table's blocks, large lists), and ends it.
#
#   DB_DIR=/tmp/perf-dbs bench/program_memory_map.sh 491000     # needs DB_DIR/synth-491000.db
#
# Environment: BUILD_DIR (default build/rel), DB_DIR (required), WAIT.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/rel}"
records="${1:?record count}"
db="${DB_DIR:?DB_DIR holds synth-N.db}/synth-$records.db"
[ -f "$db" ] || { echo "missing $db (run bench/program_bench.sh $records with DB_DIR set)" >&2; exit 1; }

work="$(mktemp -d /tmp/tolvane-memory-map.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/xvfb.sh"
source "$root/bench/program_probe.sh"
start_xvfb /dev/null

make_home "$work/home" "$db"
start_in_home "$work/home" "$work/program.log" "$build/bin/Tolvane"
sleep "${WAIT:-7}"
show_map "$app_pid" 20
