#!/usr/bin/env bash
# The catch-up's peak memory after a load, for two builds in turns: each build's tolvane-index
# loads a copy of DATABASE and compares it with the disk below ROOT (as a second start of the
# program does), ROUNDS times in turn (A, B, A, B, ...); per run it prints the whole process's
# peak (maximum resident size, KiB) and the elapsed time, then the medians. A plain load of the
# same database by build A gives the floor the catch-up adds to.
#
#   bench/catchup_memory.sh BUILD_A BUILD_B DATABASE [ROOT]     # ROOT: default /
#
# A database of / is made by `tolvane-index build / --db FILE`. The allocator is set up as the
# program sets it (freed memory goes back at once). Environment: ROUNDS (default 5).
set -euo pipefail

[ $# -ge 3 ] || { sed -n 2,11p "$0" >&2; exit 2; }
builds=("$1" "$2")
database="$3"
tree="${4:-/}"
rounds="${ROUNDS:-5}"
for b in "${builds[@]}"; do
    [ -x "$b/bench/tolvane-index" ] || { echo "missing $b/bench/tolvane-index" >&2; exit 1; }
done
export MIMALLOC_ABANDONED_PAGE_DECOMMIT=1 MIMALLOC_DECOMMIT_DELAY=0 MIMALLOC_SEGMENT_DECOMMIT_DELAY=0

work="$(mktemp -d /tmp/tolvane-catchup-memory.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# "peak_kib elapsed_ms" of one run of tolvane-index over a fresh copy of the database.
measure() {
    local build=$1
    shift
    cp "$database" "$work/run.db"
    /usr/bin/time -o "$work/time.txt" -f '%M %e' "$build/bench/tolvane-index" "$@" --db "$work/run.db" \
        > /dev/null 2>&1
    awk '{printf "%d %.0f\n", $1, $2 * 1000}' "$work/time.txt"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
read -r load _ < <(measure "${builds[0]}" load)
echo "plain load (${builds[0]}): peak $load KiB"
: > "$work/a.txt"
: > "$work/b.txt"
for i in $(seq "$rounds"); do
    for side in a b; do
        build=${builds[0]}
        [ "$side" = b ] && build=${builds[1]}
        read -r peak ms < <(measure "$build" catchup "$tree")
        echo "$peak $ms" >> "$work/$side.txt"
        printf 'round %d %s: peak %d KiB, %d ms  (load average %s)\n' "$i" "$build" "$peak" "$ms" \
            "$(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
for side in a b; do
    build=${builds[0]}
    [ "$side" = b ] && build=${builds[1]}
    peak=$(cut -d' ' -f1 "$work/$side.txt" | median)
    ms=$(cut -d' ' -f2 "$work/$side.txt" | median)
    echo "$build: median peak $peak KiB (load and catch-up: $((peak - load)) KiB above the plain load), median $ms ms"
done
