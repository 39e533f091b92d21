#!/usr/bin/env bash
# The running program, as a user meets it: starts build/.../bin/Tolvane on a virtual display with
# a database of N records made by `tolvane-index synth`, waits for the load, reads its memory
# from /proc, then types through XTest and times each keystroke to the list's finished repaint
# (tolvane-keystroke, by the damage the X server reports on the window).
#
#   bench/program_bench.sh [N...]        # record counts; default 491000 5000000
#
# Environment: BUILD_DIR (default build/rel: a Release build with Tolvane, tolvane-index and
# tolvane-keystroke), FROM (the tree whose names synth repeats, default /usr), RUNS (typing
# rounds per size, default 3), WORD (typed letter by letter, default "config"), DB_DIR (where
# the made databases are kept for later runs), KEEP=1 keeps the temporary folder, VERBOSE=1
# lists every damage rectangle.
#
# Per size it prints the memory (whole process, and per record without the baseline of the
# same program over a 5-record database) and, per step, the median over RUNS rounds:
#   first  the first letter typed into the empty box
#   2..6   each further letter
#   clear  Ctrl+A then BackSpace (the box emptied: every record is listed again)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/rel}"
from="${FROM:-/usr}"
runs="${RUNS:-3}"
word="${WORD:-config}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(491000 5000000)

program="$build/bin/Tolvane"
harness="$build/bench/tolvane-index"
probe="$build/bench/tolvane-keystroke"
for tool in "$program" "$harness" "$probe"; do
    [ -x "$tool" ] || { echo "missing $tool (build Tolvane tolvane-index tolvane-keystroke)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tolvane-program-bench.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
source "$root/bench/xvfb.sh"
source "$root/bench/program_probe.sh"
start_xvfb "$work/xvfb.log"

# Ends the script when the program started over $1 records has ended: its status and the end of
# its output say why, and the temporary folder is kept.
ended_early() {
    kill -0 "$app_pid" 2>/dev/null && return 0
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    echo "the program over $1 records ended (status $status, display $DISPLAY); its output:" >&2
    tail -n 20 "$work/program-$1.log" >&2
    echo "see $work" >&2
    KEEP=1
    exit 1
}

# Starts the program over a database of $1 records; sets app_pid once it is idle (for a second,
# its main thread at most 2 ticks busy per tenth of a second and its resident size within
# 256 KiB), leaving the time to that point in load_ms.
start_program() {
    local records=$1 home="$work/home-$1"
    # Made once per size and kept in DB_DIR when it is set (the program may rewrite its own).
    local made="${DB_DIR:-$work}/synth-$records.db"
    mkdir -p "$(dirname "$made")"
    [ -f "$made" ] ||
        "$harness" synth --from "$from" --records "$records" --db "$made" \
            > /dev/null 2> "$work/synth-$records.log"
    make_home "$home" "$made"
    local t0 t1 last now idle=0
    t0=$(date +%s%N)
    start_in_home "$home" "$work/program-$records.log" "$program"
    sleep 0.2
    ended_early "$records"
    last=$(busy_mark "$app_pid")
    t1=$t0
    while [ $idle -lt 10 ]; do
        sleep 0.1
        ended_early "$records"
        now=$(busy_mark "$app_pid")
        if idle_between "$last" "$now"; then
            idle=$((idle + 1))
        else
            idle=0
            t1=$(date +%s%N)
        fi
        last=$now
    done
    load_ms=$(( (t1 - t0) / 1000000 ))
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
start_program 5
base_rss=$(status_kb "$app_pid" VmRSS)
stop_program
echo "baseline (5 records): VmRSS $((base_rss / 1024)) MiB"

steps=()
for ((i = 0; i < ${#word}; i++)); do steps+=("${word:i:1}"); done
steps+=("ctrl+a,BackSpace")
names=(first)
for ((i = 2; i <= ${#word}; i++)); do names+=("$i"); done
names+=(clear)

for records in "${sizes[@]}"; do
    start_program "$records"
    rss=$(status_kb "$app_pid" VmRSS)
    hwm=$(status_kb "$app_pid" VmHWM)
    awk -v n="$records" -v r="$rss" -v h="$hwm" -v b="$base_rss" -v t="$load_ms" 'BEGIN {
        printf "%d records: start to idle %d ms; VmRSS %.1f MiB (%.1f B/record without the baseline), VmHWM %.1f MiB (%.1f B/record)\n",
            n, t, r / 1024, (r - b) * 1024 / n, h / 1024, (h - b) * 1024 / n }'
    verbose=()
    [ "${VERBOSE:-0}" = 1 ] && verbose=(--verbose)
    : > "$work/steps-$records.txt"
    "$probe" --pid "$app_pid" "${verbose[@]}" settle > /dev/null
    for _ in $(seq "$runs"); do
        "$probe" --pid "$app_pid" "${verbose[@]}" "${steps[@]}" >> "$work/steps-$records.txt"
    done
    line="  keystroke to finished list (median of $runs, ms):"
    for ((i = 0; i < ${#steps[@]}; i++)); do
        m=$(awk -v s="${steps[i]}" '$1 == s {print $2}' "$work/steps-$records.txt" | median)
        line+=" ${names[i]} $m;"
    done
    echo "$line"
    rss=$(status_kb "$app_pid" VmRSS)
    hwm=$(status_kb "$app_pid" VmHWM)
    echo "  after typing: VmRSS $((rss / 1024)) MiB, VmHWM $((hwm / 1024)) MiB"
    stop_program
done
