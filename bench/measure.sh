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
