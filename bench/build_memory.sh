#!/usr/bin/env bash
# The program's memory when it indexes this machine itself: starts build/.../bin/Tolvane on a
# display of its own (with icewm) and no database, so that it builds the index of every root,
# answers the question it may ask after the build (folders it could not read: "No", by Escape),
# waits until it is idle, and reads from /proc:
#   after  VmRSS once idle, per record without the baseline (the same program, same user, idle
#          over a 5-record database made by `tolvane-index synth`)
#   peak   VmHWM (the build is the start's peak), per record without the same baseline
# The record count is that of the database the build saved.
#
#   bench/build_memory.sh                   # as root (fanotify) and as a plain user (inotify)
#
# Environment: BUILD_DIR (default build/rel: a Release build with Tolvane and tolvane-index),
# MODES (default "root user"; user runs through setpriv as 65534 with HOME in a temporary
# folder), RUNS (builds per mode, default 3), MAP=1 lists the largest anonymous mappings and the
# thread count once idle (as bench/program_memory_map.sh), KEEP=1 keeps the temporary folder,
# VERBOSE=1 prints the main thread's ticks and the resident size while it waits.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/rel}"
modes="${MODES:-root user}"
runs="${RUNS:-3}"
program="$build/bin/Tolvane"
harness="$build/bench/tolvane-index"
for tool in "$program" "$harness"; do
    [ -x "$tool" ] || { echo "missing $tool (build Tolvane tolvane-index)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tolvane-build-memory.XXXXXX)"
chmod 755 "$work"
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/xvfb.sh"
source "$root/bench/program_probe.sh"
start_xvfb "$work/xvfb.log"
icewm > /dev/null 2>&1 &
wm_pid=$!
sleep 0.5

"$harness" synth --from /usr --records 5 --db "$work/small.db" > /dev/null 2>&1
chmod 644 "$work/small.db"

# Starts the program as $1 (root or user) with a fresh home; $2: a database to start from, or
# nothing to let it build. Sets app_pid and home once the program is idle (for a second, its
# main thread at most 2 ticks busy per tenth of a second and its resident size within 256 KiB)
# and, when it built, its database is saved; build_ms is the time to that point.
start_program() {
    local mode=$1 database=${2:-} run=()
    home="$work/home-$mode"
    make_home "$home" "$database"
    if [ "$mode" = user ]; then
        chown -R 65534:65534 "$home"
        run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    local t0 t1 last now idle=0
    t0=$(date +%s%N)
    start_in_home "$home" "$work/program-$mode.log" "${run[@]}" "$program"
    sleep 0.2
    last=$(busy_mark "$app_pid")
    t1=$t0
    while [ $idle -lt 10 ]; do
        sleep 0.1
        kill -0 "$app_pid" 2>/dev/null || { echo "the program ended; see $work" >&2; KEEP=1; exit 1; }
        # The question after the build (folders it could not read): answered "No". (A start
        # over a database shows only a passing notice under the same title.)
        local box=""
        [ -z "$database" ] && box=$(xdotool search --all --onlyvisible --pid "$app_pid" \
            --name '^信息:$' 2>/dev/null | head -n 1 || true)
        if [ -n "$box" ]; then
            xdotool windowactivate --sync "$box" key Escape 2>/dev/null || true
            idle=0
            continue
        fi
        now=$(busy_mark "$app_pid")
        [ "${VERBOSE:-0}" = 1 ] && echo "  $now" >&2
        if [ -f "$home/data/Tolvane/lunq_1.0.db" ] && idle_between "$last" "$now"; then
            idle=$((idle + 1))
        else
            idle=0
            t1=$(date +%s%N)
        fi
        last=$now
    done
    build_ms=$(( (t1 - t0) / 1000000 ))
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
for mode in $modes; do
    start_program "$mode" "$work/small.db"
    base=$(status_kb "$app_pid" VmRSS)
    stop_program
    echo "$mode: baseline (5 records) VmRSS $((base / 1024)) MiB"
    for run in $(seq "$runs"); do
        start_program "$mode"
        rss=$(status_kb "$app_pid" VmRSS)
        hwm=$(status_kb "$app_pid" VmHWM)
        anon=$(status_kb "$app_pid" RssAnon)
        [ "${MAP:-0}" = 1 ] && map=$(show_map "$app_pid") || map=""
        stop_program
        records=$("$harness" load --db "$home/data/Tolvane/lunq_1.0.db" 2> /dev/null)
        awk -v m="$mode" -v k="$run" -v n="$records" -v r="$rss" -v h="$hwm" -v a="$anon" \
            -v b="$base" -v t="$build_ms" 'BEGIN {
            printf "%s run %d: %d records, start to idle %d ms; after: VmRSS %.1f MiB, %.1f B/record (RssAnon %.1f MiB); peak: VmHWM %.1f MiB, %.1f B/record (%.2f x after)\n",
                m, k, n, t, r / 1024, (r - b) * 1024 / n, a / 1024, h / 1024, (h - b) * 1024 / n, (h - b) / (r - b) }'
        [ -n "$map" ] && echo "$map"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
