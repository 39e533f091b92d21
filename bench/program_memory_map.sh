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
start_xvfb /dev/null

home="$work/home"
mkdir -p "$home/data/Tolvane" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
cp "$db" "$home/data/Tolvane/lunq_1.0.db"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" "$build/bin/Tolvane" > "$work/program.log" 2>&1 &
app_pid=$!
sleep "${WAIT:-7}"
echo "threads $(ls "/proc/$app_pid/task" | wc -l)"
grep -E '^(Rss|Anonymous):' "/proc/$app_pid/smaps_rollup" | tr -s ' ' | tr '\n' ' '
echo
echo "anonymous KiB, mapping:"
awk '/^[0-9a-f]+-[0-9a-f]+ / {m = $1 " " $6} /^Anonymous:/ {if ($2 > 512) print $2, m}' \
    "/proc/$app_pid/smaps" | sort -rn | head -20
