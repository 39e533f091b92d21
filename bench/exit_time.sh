#!/usr/bin/env bash
# Time from the end request to the end of the process, as a user meets it: starts
# build/.../bin/Tolvane on a virtual display over a real database of the machine's disks (made by
# a first start, which walks `/`, and kept in DB_DIR), waits until it is idle, asks it to end and
# times until the process is gone. Checks that the database was written back and the status is 0.
#
#   bench/exit_time.sh [term|window|display]...   # how it is asked to end; default term
#
#   term     SIGTERM (what the session's end sends)
#   window   the exit command of the tray icon's menu (icewm's tray on the virtual display)
#   display  the X server is killed under it
#
# Environment: BUILD_DIR (default build/rel; BUILD_DIRS="a b" compares builds, one run of each
# in turn, so that they share the machine's load), RUNS (default 5), BUSY (number of busy loops run
# beside it, default 0), DB_DIR (where the database is kept, default /tmp/tolvane-exit-db),
# STRACE=file (runs the last round under strace -f -tt and leaves the trace there), LOG_DIR
# (keeps the program's output of every run there, as WAY-RUN-N.log).
# Prints the load average and, per way, the median and every time in ms.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/rel}"
runs="${RUNS:-5}"
busy="${BUSY:-0}"
db_dir="${DB_DIR:-/tmp/tolvane-exit-db}"
ways=("$@")
[ ${#ways[@]} -gt 0 ] || ways=(term)
read -r -a builds <<< "${BUILD_DIRS:-$build}"
for b in "${builds[@]}"; do
    [ -x "$b/bin/Tolvane" ] || { echo "missing $b/bin/Tolvane" >&2; exit 1; }
done
program="${builds[0]}/bin/Tolvane"

work="$(mktemp -d /tmp/tolvane-exit.XXXXXX)"
xvfb_pid=""
icewm_pid=""
app_pid=""
busy_pids=()
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$icewm_pid" ] && kill "$icewm_pid" 2>/dev/null || true
    for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

home="$work/home"
mkdir -p "$home/data/Tolvane" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
db="$home/data/Tolvane/lunq_1.0.db"

source "$root/bench/xvfb.sh"
start_display() {
    start_xvfb "$work/xvfb.log"
    # A desktop with a tray, whose menu holds the exit command.
    [ -n "$icewm_pid" ] && kill "$icewm_pid" 2>/dev/null || true
    HOME="$home" icewm > "$work/icewm.log" 2>&1 &
    icewm_pid=$!
    for _ in $(seq 100); do xwininfo -name SystemTray > /dev/null 2>&1 && break; sleep 0.1; done
}


# Idle: the main thread at most 2 ticks busy per tenth of a second for a second.
# While the first start builds, the whole process is watched (its walkers keep several
# processors busy): at most 10 ticks per tenth of a second counts as idle.
ticks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat"; }
process_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wait_idle() {
    local last now idle=0 of=ticks limit=2
    [ "${1:-}" = build ] && { of=process_ticks; limit=10; }
    sleep 0.3
    last=$($of "$app_pid")
    while [ $idle -lt 10 ]; do
        sleep 0.1
        kill -0 "$app_pid" 2>/dev/null || { echo "the program ended early" >&2; cat "$work/log" >&2; exit 1; }
        now=$($of "$app_pid")
        if [ $((now - last)) -le $limit ]; then idle=$((idle + 1)); else idle=0; fi
        last=$now
    done
}

start_program() {
    local prefix=()
    [ -n "${1:-}" ] && prefix=(strace -f -tt -e trace=futex,poll,ppoll,write,fsync,fdatasync,rename,exit_group -o "$1")
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime" "${prefix[@]}" "$program" > "$work/log" 2>&1 &
    app_pid=$!
    # The real program under strace is a child of it.
    if [ ${#prefix[@]} -gt 0 ]; then
        for _ in $(seq 50); do
            local child
            child=$(pgrep -P "$app_pid" -x Tolvane || true)
            [ -n "$child" ] && { strace_pid=$app_pid; app_pid=$child; break; }
            sleep 0.1
        done
    fi
    wait_idle "${2:-}"
}

mkdir -p "$db_dir"
start_display
if [ ! -f "$db_dir/lunq_1.0.db" ]; then
    echo "making the database (a first start walks /)..."
    start_program "" build
    kill -TERM "$app_pid"; wait "$app_pid" || true; app_pid=""
    cp "$db" "$db_dir/lunq_1.0.db"
fi
for _ in $(seq "$busy"); do (while :; do :; done) & busy_pids+=($!); done
sleep 1
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; busy loops $busy; database $(stat -c %s "$db_dir/lunq_1.0.db") bytes"

# Asks the program to end; sets t0 to the moment of the request.
end_program() {
    case "$1" in
        term) t0=$(date +%s%N); kill -TERM "$app_pid" ;;
        window)
            # The tray icon's menu, its last item: 退出程序.
            xdotool mousemove $(xwininfo -name SystemTray | awk '/Absolute upper-left X/ {x=$4}
                /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
                END {print x + int(w / 2), y + int(h / 2)}') click 3
            sleep 0.5
            xdotool key Up
            t0=$(date +%s%N)
            xdotool key Return ;;
        display) t0=$(date +%s%N); kill -KILL "$xvfb_pid" ;;
    esac
}

for way in "${ways[@]}"; do
    declare -A times=()
    for i in $(seq "$runs"); do
        for b in "${builds[@]}"; do
            program="$b/bin/Tolvane"
            cp "$db_dir/lunq_1.0.db" "$db"
            touch -d '2000-01-01' "$db"
            trace=""
            [ -n "${STRACE:-}" ] && [ "$i" = "$runs" ] && trace="$STRACE"
            strace_pid=""
            start_program "$trace"
            end_program "$way"
            status=0
            if [ -n "$strace_pid" ]; then
                while kill -0 "$app_pid" 2>/dev/null; do sleep 0.005; done
                t1=$(date +%s%N); wait "$strace_pid" || status=$?
            else
                wait "$app_pid" || status=$?
                t1=$(date +%s%N)
            fi
            app_pid=""
            if [ -n "${LOG_DIR:-}" ]; then
                mkdir -p "$LOG_DIR"
                cp "$work/log" "$LOG_DIR/$way-run-$i-$(basename "$(dirname "$b")")-$(basename "$b").log"
            fi
            saved=no
            [ "$(stat -c %Y "$db")" -gt 946771200 ] && saved=yes
            ms=$(( (t1 - t0) / 1000000 ))
            times[$b]="${times[$b]:-} $ms"
            echo "  $way $b run $i: $ms ms, status $status, saved $saved"
            if [ "$way" = display ]; then wait "$xvfb_pid" 2>/dev/null || true; start_display; fi
        done
    done
    for b in "${builds[@]}"; do
        median=$(printf '%s\n' ${times[$b]} | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')
        echo "$way $b: median $median ms (${times[$b]# }); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
