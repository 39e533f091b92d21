#!/usr/bin/env bash
# Measures the index against the tools a user would otherwise reach for, in one run, and prints a
# table of ratios (ours / peer; below 1 means faster or smaller). Each figure is the median of
# RUNS runs, taken after a warm-up run, so every side reads from a warm page cache.
#
#   bench/compare.sh [TREE]          TREE defaults to /usr
#
# Environment: BUILD_DIR (default build/release-bench, configured and built as Release when the
# harness is missing), RUNS (default 5), RECORDS (default 1000000), QUERY (default "config").
#
# Rows:
#   build   tolvane-index build TREE (walk, records, save)  vs  find TREE -xdev -printf '%s %T@ %p\n'
#   query   one substring query over RECORDS records (the scan alone, timed inside the harness)
#           vs  grep -F -c QUERY over a file of the same names, one per line (the whole process);
#           plocate -c over the same names is a reference column where plocate is installed
#   load    tolvane-index load of the RECORDS-record database  vs  cat FILE > /dev/null
#   memory  peak resident memory after that load, per record (bytes; the target is absolute)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${1:-/usr}"
records="${RECORDS:-1000000}"
query="${QUERY:-config}"
source "$root/bench/measure.sh"
[ -d "$tree" ] || { echo "compare.sh: $tree is not a folder" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

find_listing() { find "$tree" -xdev -printf '%s %T@ %p\n'; }
cat_file() { cat "$1"; }

echo "Measuring on $(nproc) processors, $runs runs each, tree $tree ..." >&2

# Build of the real tree.
build_ours=$(median_wall "$harness" build "$tree" --db "$work/tree.db")
build_peer=$(median_wall find_listing)
tree_records=$("$harness" load --db "$work/tree.db" 2>/dev/null)

# The records of the query, load and memory rows: the tree's names repeated under varied folders.
"$harness" synth --from "$tree" --records "$records" --db "$work/big.db" \
    --names "$work/names.txt" > /dev/null
big_records=$("$harness" load --db "$work/big.db" 2>/dev/null)

# The scan's own time, as the harness reports it, RUNS times in one process after a warm-up.
texts=()
for _ in $(seq $(( runs + 1 ))); do texts+=("$query"); done
query_ours=$("$harness" query --db "$work/big.db" -- "${texts[@]}" 2>&1 > /dev/null |
    sed -n 's/^query .*: \([0-9]*\) results, \([0-9.]*\) ms$/\2/p' | tail -n "$runs" | median)
query_results=$("$harness" query --db "$work/big.db" -- "$query" 2>/dev/null | wc -l)
query_peer=$(median_wall grep -F -c -- "$query" "$work/names.txt")
grep_count=$(grep -F -c -- "$query" "$work/names.txt" || true)
plocate_ms=""
plocate_build="$(command -v plocate-build || echo /usr/sbin/plocate-build)"
if command -v plocate > /dev/null && [ -x "$plocate_build" ]; then
    "$plocate_build" -p -l no "$work/names.txt" "$work/names.plocate" > /dev/null 2>&1 &&
        plocate_ms=$(median_wall plocate -d "$work/names.plocate" -c -- "$query")
fi

load_ours=$(median_wall "$harness" load --db "$work/big.db")
load_peer=$(median_wall cat_file "$work/big.db")
memory=$(for _ in $(seq "$runs"); do
    "$harness" load --db "$work/big.db" 2>&1 > /dev/null |
        sed -n 's/.*peak RSS \([0-9]*\) bytes.*/\1/p'
done | median)
per_record=$(awk -v m="$memory" -v n="$big_records" 'BEGIN {printf "%.1f", m / n}')

verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "missed"}'; }
r_build=$(ratio "$build_ours" "$build_peer")
r_query=$(ratio "$query_ours" "$query_peer")
r_load=$(ratio "$load_ours" "$load_peer")

echo
echo "| measure | ours | peer | ours / peer | target | |"
echo "|---|---|---|---|---|---|"
echo "| build of $tree ($tree_records records) | $(fmt "$build_ours") ms | find: $(fmt "$build_peer") ms | $r_build | <= 1 | $(verdict "$r_build" 1) |"
plocate_note=""
[ -n "$plocate_ms" ] && plocate_note=" (plocate -c: $(fmt "$plocate_ms") ms, ours / plocate $(ratio "$query_ours" "$plocate_ms"))"
echo "| query \"$query\" over $big_records records ($query_results matches; grep: $grep_count) | $(fmt "$query_ours") ms | grep -F -c: $(fmt "$query_peer") ms$plocate_note | $r_query | <= 1 | $(verdict "$r_query" 1) |"
echo "| load of $big_records records | $(fmt "$load_ours") ms | cat: $(fmt "$load_peer") ms | $r_load | <= 2 | $(verdict "$r_load" 2) |"
echo "| peak memory per record after the load | $per_record B | | | <= 120 B | $(verdict "$per_record" 120) |"
