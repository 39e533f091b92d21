#!/usr/bin/env bash
# The load and build rows of compare.sh alone, for one or more harness binaries side by side (a
# tree before a change and after it), each against its peer in the same round:
#   load   tolvane-index load of a RECORDS-record database (the whole process: start, load,
#          teardown) vs cat FILE > /dev/null
#   build  tolvane-index build TREE (walk, records, save; the whole process)
#          vs find TREE -xdev -printf '%s %T@ %p\n'
# Every round runs each command once, in turn, so that a change of the machine's load falls on
# all of them alike; the figures are medians of RUNS rounds after one warm-up round, with the
# load average before and after.
#
#   bench/compare_load_build.sh [TREE] [HARNESS...]
#
# TREE defaults to /usr; HARNESS defaults to the harness of BUILD_DIR (measure.sh). Environment:
# RUNS (default 5), RECORDS (default 1000000).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/measure.sh"
tree="${1:-/usr}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("$harness")
records="${RECORDS:-1000000}"
[ -d "$tree" ] || { echo "compare_load_build.sh: $tree is not a folder" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"${harnesses[0]}" synth --from "$tree" --records "$records" --db "$work/big.db" > /dev/null 2>&1

find_listing() { find "$tree" -xdev -printf '%s %T@ %p\n'; }
cat_file() { cat "$work/big.db"; }
loadavg() { cut -d' ' -f1 /proc/loadavg; }

# Column k of the times file: one line per round, one column per command.
commands=(cat_file find_listing)
for h in "${harnesses[@]}"; do
    commands+=("$h load --db $work/big.db" "$h build $tree --db $work/tree.db")
done
echo "Measuring on $(nproc) processors, $runs rounds, tree $tree, $records records ..." >&2
before=$(loadavg)
for round in $(seq 0 "$runs"); do
    line=""
    for c in "${commands[@]}"; do
        # shellcheck disable=SC2086  # the harness commands are words on purpose
        line+="$(wall_ms $c) "
    done
    [ "$round" -gt 0 ] && echo "$line" >> "$work/times"
done
after=$(loadavg)
column() { awk -v k="$1" '{print $k}' "$work/times" | median; }

cat_ms=$(column 1)
find_ms=$(column 2)
echo
echo "load average $before before, $after after; medians of $runs rounds"
echo
echo "| harness | load of $records records | cat | ratio | build of $tree | find | ratio |"
echo "|---|---|---|---|---|---|---|"
k=3
for h in "${harnesses[@]}"; do
    load_ms=$(column "$k")
    build_ms=$(column $((k + 1)))
    echo "| $h | $(fmt "$load_ms") ms | $(fmt "$cat_ms") ms | $(ratio "$load_ms" "$cat_ms") | $(fmt "$build_ms") ms | $(fmt "$find_ms") ms | $(ratio "$build_ms" "$find_ms") |"
    k=$((k + 2))
done
