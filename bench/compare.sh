#!/usr/bin/env bash
# Measures the index against the tools a user would otherwise reach for, in one run, and prints a
# table of ratios (ours / peer; below 1 means faster or smaller). Each figure is the median of
# RUNS runs, taken after a warm-up run, so every side reads from a warm page cache.
#
#   bench/compare.sh [TREE]          TREE defaults to /usr
#
# Environment: BUILD_DIR (default build/release-bench, configured and built as Release when the
# harness is missing), RUNS (default 5), RECORDS (default 1000000), BIG_RECORDS (default 5000000;
# 0 leaves the large rows out), QUERY (default "config"), PATH_QUERY (default "share/doc").
#
# Rows:
#   build   tolvane-index build TREE (walk, records, save; the whole process)
#           vs  find TREE -xdev -printf '%s %T@ %p\n' (the whole process)
#   query   one substring query over RECORDS records: the engine's scan (RunQuery, timed inside
#           the harness) vs LC_ALL=C grep -F -i -c over a file of the same names, one per line
#           (the whole process; its output goes to a file, since grep stops at the first match
#           when it writes to /dev/null; -i and the C locale fold A-Z as the engine does, so both
#           count the same names), and vs the floor: a plain 16-bytes-at-a-time search of the
#           same names in one buffer on the same threads, timed inside the harness
#           (tolvane-index floor). plocate -c over the same names is a reference where installed.
#   path    a full-path query over the same records vs the query row's name query; beside it
#           the same two in processor time of all the harness's threads
#   kinds   each kind of query over BIG_RECORDS records (substring, AND, wildcard, pinyin
#           initials, full path), timed inside the harness; the target is absolute
#   load    tolvane-index load of the RECORDS-record database, the whole process (start, load,
#           teardown) vs cat FILE > /dev/null; the load alone, timed inside, is shown beside it
#   memory  peak resident memory of that process per record: all of it (the process's own
#           baseline, the program's libraries included) and without the resident memory it had
#           before the load
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${1:-/usr}"
records="${RECORDS:-1000000}"
big="${BIG_RECORDS:-5000000}"
query="${QUERY:-config}"
path_query="${PATH_QUERY:-share/doc}"
source "$root/bench/measure.sh"
[ -d "$tree" ] || { echo "compare.sh: $tree is not a folder" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

find_listing() { find "$tree" -xdev -printf '%s %T@ %p\n'; }
cat_file() { cat "$1"; }
grep_names() { LC_ALL=C grep -F -i -c -- "$query" "$work/names.txt" > "$work/grep.out" || true; }

# The median of the last RUNS times that one harness process reports for a text run RUNS + 1
# times (the first warms up). $1: the harness command (query or floor), $2: its file option and
# file, then the text. Each run follows a text that shares nothing with it: the engine tests only
# an earlier search's matches when a text repeats or extends it, as typing does, and these rows
# measure whole scans.
breaker="zqxj#"
runs_of() {
    local text="$1" texts=()
    for _ in $(seq $(( runs + 1 ))); do texts+=("$breaker" "$text"); done
    printf '%s\n' "${texts[@]}"
}
# The times (the number before the unit) of one text's lines in the harness's report.
times_of() {
    awk -v head="$1 \"$2\": " 'index($0, head) == 1 {
        n = split($0, parts, " "); print parts[n - 1] }'
}
inside_ms() {
    local command="$1" option="$2" file="$3" text="$4" texts=()
    mapfile -t texts < <(runs_of "$text")
    local extra=()
    [ "$command" = query ] && extra=(--count)
    "$harness" "$command" "$option" "$file" "${extra[@]}" -- "${texts[@]}" 2>&1 > /dev/null |
        times_of "$command" "$text" | tail -n "$runs" | median
}
# The same for the processor time of all the harness's threads per query (what a busy machine
# stretches far less than the time a query takes).
inside_cpu_ms() {
    local option="$1" file="$2" text="$3" texts=()
    mapfile -t texts < <(runs_of "$text")
    "$harness" query "$option" "$file" --count -- "${texts[@]}" 2>&1 > /dev/null |
        times_of "processor time" "$text" | tail -n "$runs" | median
}
count_of() { "$harness" query --db "$1" --count -- "$2" 2>/dev/null | tail -n 1; }

echo "Measuring on $(nproc) processors, $runs runs each, tree $tree ..." >&2

# Build of the real tree.
build_ours=$(median_wall "$harness" build "$tree" --db "$work/tree.db")
build_peer=$(median_wall find_listing)
tree_records=$("$harness" load --db "$work/tree.db" 2>/dev/null)

# The records of the query, load and memory rows: the tree's names repeated under varied folders.
"$harness" synth --from "$tree" --records "$records" --db "$work/big.db" \
    --names "$work/names.txt" > /dev/null
big_records=$("$harness" load --db "$work/big.db" 2>/dev/null)

query_ours=$(inside_ms query --db "$work/big.db" "$query")
query_results=$(count_of "$work/big.db" "$query")
query_peer=$(median_wall grep_names)
grep_names
grep_count=$(cat "$work/grep.out")
floor_ms=$(inside_ms floor --names "$work/names.txt" "$query")
plocate_ms=""
plocate_build="$(command -v plocate-build || echo /usr/sbin/plocate-build)"
if command -v plocate > /dev/null && [ -x "$plocate_build" ]; then
    "$plocate_build" -p -l no "$work/names.txt" "$work/names.plocate" > /dev/null 2>&1 &&
        plocate_ms=$(median_wall plocate -d "$work/names.plocate" -c -i -- "$query")
fi
path_ours=$(inside_ms query --db "$work/big.db" "$path_query")
path_results=$(count_of "$work/big.db" "$path_query")
query_cpu=$(inside_cpu_ms --db "$work/big.db" "$query")
path_cpu=$(inside_cpu_ms --db "$work/big.db" "$path_query")

load_ours=$(median_wall "$harness" load --db "$work/big.db")
load_inside=$(for _ in $(seq "$runs"); do
    "$harness" load --db "$work/big.db" 2>&1 > /dev/null | sed -n 's/^load: \([0-9.]*\) ms.*/\1/p'
done | median)
load_peer=$(median_wall cat_file "$work/big.db")
db_mb=$(( $(stat -c %s "$work/big.db") / 1000000 ))
peak=$(for _ in $(seq "$runs"); do
    "$harness" load --db "$work/big.db" 2>&1 > /dev/null | sed -n 's/.*peak RSS \([0-9]*\) bytes.*/\1/p'
done | median)
baseline=$("$harness" load --db "$work/big.db" 2>&1 > /dev/null |
    sed -n 's/.*RSS before the load \([0-9]*\) bytes.*/\1/p')
per_record=$(awk -v m="$peak" -v n="$big_records" 'BEGIN {printf "%.1f", m / n}')
per_record_net=$(awk -v m="$peak" -v b="$baseline" -v n="$big_records" 'BEGIN {printf "%.1f", (m - b) / n}')

verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "missed"}'; }
r_build=$(ratio "$build_ours" "$build_peer")
r_query=$(ratio "$query_ours" "$query_peer")
r_floor=$(ratio "$query_ours" "$floor_ms")
r_path=$(ratio "$path_ours" "$query_ours")
r_path_cpu=$(ratio "$path_cpu" "$query_cpu")
r_load=$(ratio "$load_ours" "$load_peer")

echo
echo "| measure | ours | peer | ours / peer | target | |"
echo "|---|---|---|---|---|---|"
echo "| build of $tree ($tree_records records) | $(fmt "$build_ours") ms | find: $(fmt "$build_peer") ms | $r_build | <= 1 | $(verdict "$r_build" 1) |"
plocate_note=""
[ -n "$plocate_ms" ] && plocate_note="; plocate -c -i: $(fmt "$plocate_ms") ms"
echo "| query \"$query\" over $big_records records ($query_results matches; grep: $grep_count) | $(fmt "$query_ours") ms | LC_ALL=C grep -F -i -c: $(fmt "$query_peer") ms$plocate_note | $r_query | <= 0.2 | $(verdict "$r_query" 0.2) |"
echo "| the same query against the floor | $(fmt "$query_ours") ms | floor: $(ratio "$floor_ms" 1 2) ms | $r_floor | <= 3 | $(verdict "$r_floor" 3) |"
echo "| full-path query \"$path_query\" over $big_records records ($path_results matches) | $(fmt "$path_ours") ms | name query \"$query\": $(fmt "$query_ours") ms | $r_path | <= 2.5 | $(verdict "$r_path" 2.5) |"
echo "| the same two queries in processor time (all threads) | $(fmt "$path_cpu") ms | $(fmt "$query_cpu") ms | $r_path_cpu | | |"

if [ "$big" -gt 0 ]; then
    "$harness" synth --from "$tree" --records "$big" --db "$work/huge.db" > /dev/null
    rm -f "$work/names.plocate"
    kinds=("substring|$query" "AND|$query lib" "wildcard|lib*.so" "pinyin initials|xmzl"
           "full path|$path_query")
    for kind in "${kinds[@]}"; do
        label="${kind%%|*}" text="${kind#*|}"
        ms=$(inside_ms query --db "$work/huge.db" "$text")
        n=$(count_of "$work/huge.db" "$text")
        echo "| $label \"$text\" over $big records ($n matches) | $(fmt "$ms") ms | | | < 16 ms | $(awk -v v="$ms" 'BEGIN {print (v < 16) ? "met" : "missed"}') |"
    done
    rm -f "$work/huge.db"
fi

echo "| load of $big_records records ($db_mb MB file; whole process: start, load, teardown) | $(fmt "$load_ours") ms (the load alone: $(fmt "$load_inside") ms) | cat: $(fmt "$load_peer") ms | $r_load | <= 2 | $(verdict "$r_load" 2) |"
echo "| peak memory per record after the load (the whole process; without its $(( baseline / 1000000 )) MB before the load: $per_record_net B) | $per_record B | | | <= 65 B | $(verdict "$per_record" 65) |"
