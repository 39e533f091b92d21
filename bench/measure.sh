# Shared by the comparison scripts (sourced, not run): the harness, built as Release when it is
# missing, and wall-time measurements. Expects `root` (the source tree) to be set; reads
# BUILD_DIR and RUNS from the environment and sets `build`, `runs` and `harness`.
build="${BUILD_DIR:-$root/build/release-bench}"
runs="${RUNS:-5}"
harness="$build/bench/tolvane-index"

if [ ! -x "$harness" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
        > /dev/null
    cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target tolvane-index > /dev/null
fi

# Wall time of a command in milliseconds (its output discarded).
wall_ms() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))e-3
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# RUNS wall times of a command, one per line, after one warm-up run.
walls() {
    "$@" > /dev/null 2>&1 || true
    for _ in $(seq "$runs"); do wall_ms "$@"; done
}
median_wall() { walls "$@" | median; }
fastest() { sort -g | head -n 1; }
# The first argument over the second, with as many decimals as the third says (2 unless given).
ratio() { awk -v a="$1" -v b="$2" -v p="${3:-2}" 'BEGIN {printf "%." p "f", a / b}'; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.1f", v}'; }
# Wall and processor milliseconds of a command (its output discarded), as "wall cpu".
wall_cpu_ms() {
    local times
    times="$(mktemp)"
    /usr/bin/time -o "$times" -f '%e %U %S' "$@" > /dev/null 2>&1 || true
    awk -v t="$(tail -n 1 "$times")" 'BEGIN {split(t, v, " "); printf "%.0f %.0f\n", v[1] * 1000, (v[2] + v[3]) * 1000}'
    rm -f "$times"
}
# Sets `work`: the folder given (the script's first argument), or a temporary one removed at the
# end of the script.
work_folder() {
    work="${1:-}"
    if [ -z "$work" ]; then
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
    fi
}
# pair_turns LABEL OURS... -- PEER...: RUNS turns of the two commands, each turn's wall and
# processor milliseconds on the error output with the load average; sets ow, oc, pw and pc to
# their medians. The command in the array before_ours, when set, runs untimed before each of ours.
before_ours=()
pair_turns() {
    local label="$1" ours=() peer=() side=ours arg i turns w c
    shift
    for arg in "$@"; do
        if [ "$arg" = "--" ]; then side=peer; continue; fi
        if [ "$side" = ours ]; then ours+=("$arg"); else peer+=("$arg"); fi
    done
    turns="$(mktemp -d)"
    printf '%-28s %10s %10s %10s %10s  %s\n' "$label" "ours ms" "ours cpu" "peer ms" "peer cpu" \
        "load average" >&2
    for i in $(seq "$runs"); do
        if [ "${#before_ours[@]}" -gt 0 ]; then "${before_ours[@]}"; fi
        wall_cpu_ms "${ours[@]}" >> "$turns/ours"
        wall_cpu_ms "${peer[@]}" >> "$turns/peer"
        printf '%-28s %10s %10s %10s %10s  %s\n' "  run $i" $(tail -n 1 "$turns/ours") \
            $(tail -n 1 "$turns/peer") "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
    done
    ow=$(cut -d' ' -f1 "$turns/ours" | median); oc=$(cut -d' ' -f2 "$turns/ours" | median)
    pw=$(cut -d' ' -f1 "$turns/peer" | median); pc=$(cut -d' ' -f2 "$turns/peer" | median)
    rm -rf "$turns"
}
