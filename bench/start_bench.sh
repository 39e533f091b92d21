#!/usr/bin/env bash
# Start to first window: the time from starting build/.../bin/Tolvane until its search window is
# mapped and viewable on a virtual display with a window manager (Xvfb + icewm), as a user sees
# it. Each start has a fresh home; the program is ended as soon as its window is there.
#
#   bench/start_bench.sh [BIN...]     # programs to compare, default build/rel/bin/Tolvane
#
# Environment: RUNS (starts per figure, default 5), RECORDS (records of the database of the
# "database" case, default 491000; made once by `tolvane-index synth` of BUILD_DIR), DB_DIR (where
# that database is kept for later runs), COLD=0 skips the cold-ish case.
#
# Cases, per program, each the median of RUNS starts:
#   warm      no database (a first start), everything in the page cache
#   database  a saved database of RECORDS records, warm
#   cold      no database, after the program's files, its libraries, the Qt plug-ins, the MIME
#             data, the icon themes and the fonts were dropped from the page cache (what a
#             start after a while without use meets; other processes' pages stay)
# Beside the wall time, the processor time of the program's main thread up to that moment (what
# the start-up itself costs, less disturbed by a busy machine). The window is looked for every
# 5 ms with xdotool, which bounds the resolution.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
records="${RECORDS:-491000}"
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$root/build/rel/bin/Tolvane")
harness="$(dirname "${programs[0]}")/../bench/tolvane-index"

work="$(mktemp -d /tmp/tolvane-start-bench.XXXXXX)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/xvfb.sh"
start_xvfb "$work/xvfb.log"
pids+=("$xvfb_pid")
icewm > "$work/icewm.log" 2>&1 &
pids+=($!)
sleep 1

db=""
if [ -x "$harness" ]; then
    db="${DB_DIR:-$work}/synth-$records.db"
    mkdir -p "$(dirname "$db")"
    [ -f "$db" ] || "$harness" synth --from /usr --records "$records" --db "$db" > /dev/null 2>&1
fi

# Drops a list of files (and folders, recursively) from the page cache.
drop_cache() {
    python3 - "$@" <<'EOF'
import os, sys
def drop(path):
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
for top in sys.argv[1:]:
    if os.path.isdir(top):
        for folder, _, files in os.walk(top):
            for name in files:
                drop(os.path.join(folder, name))
    else:
        drop(top)
EOF
}

cold_files() {
    local program=$1
    echo "$program"
    ldd "$program" | awk '$3 ~ /^\// {print $3}'
    ls /usr/lib/x86_64-linux-gnu/libQt6* 2>/dev/null
    echo /usr/lib/x86_64-linux-gnu/qt6/plugins /usr/share/mime /usr/share/applications \
        /usr/share/icons /usr/share/fonts "$(dirname "$program")"
}

# Starts the program once in a fresh home; prints the milliseconds until its window is viewable
# and the processor time its main thread had used by then (10 ms steps: clock ticks), which a
# busy machine disturbs less than the wall time.
start_once() {
    local program=$1 with_db=$2 home
    home="$(mktemp -d "$work/home.XXXXXX")"
    mkdir -p "$home/data/Tolvane" "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    [ "$with_db" = 1 ] && cp "$db" "$home/data/Tolvane/lunq_1.0.db"
    local t0 t1 pid
    t0=$(date +%s%N)
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime" "$program" > "$home/program.log" 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --pid "$pid" --name '^Tolvane - |- Tolvane$' > /dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$home/program.log" >&2; exit 1; }
        sleep 0.005
    done
    t1=$(date +%s%N)
    local ticks
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/task/$pid/stat")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    echo "$(( (t1 - t0) / 1000000 )) $(( ticks * 1000 / $(getconf CLK_TCK) ))"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

figure() {
    local program=$1 case=$2 all="" cpu="" t
    for _ in $(seq "$runs"); do
        case "$case" in
            warm) t=$(start_once "$program" 0) ;;
            database) t=$(start_once "$program" 1) ;;
            cold) mapfile -t files < <(cold_files "$program"); drop_cache "${files[@]}"
                  t=$(start_once "$program" 0) ;;
        esac
        all+="${t% *} "
        cpu+="${t#* } "
    done
    echo "$program $case: median $(tr ' ' '\n' <<< "$all" | grep . | median) ms (runs: $all)," \
        "main thread processor time median $(tr ' ' '\n' <<< "$cpu" | grep . | median) ms" \
        "(runs: $cpu) load $(cut -d' ' -f1 /proc/loadavg)"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
for program in "${programs[@]}"; do start_once "$program" 0 > /dev/null; done  # page cache
cases=(warm)
[ -n "$db" ] && cases+=(database)
[ "${COLD:-1}" = 1 ] && cases+=(cold)
for case in "${cases[@]}"; do
    for program in "${programs[@]}"; do figure "$program" "$case"; done
done
