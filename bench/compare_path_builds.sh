#!/usr/bin/env bash
# Compares builds of the query harness on the full-path query against the name query, in one
# run: each round starts every build once, in turn, and has it answer the two queries PAIRS
# times, interleaved (the first pair warms up and is left out). Per build it prints, for each
# round, the median processor time of all the harness's threads for each query and their ratio,
# then the median ratio over the rounds: the figure a busy machine moves least, since the two
# queries of one process meet the same load.
#
#   bench/compare_path_builds.sh HARNESS... (tolvane-index binaries, e.g. copies of
#                                            build/rel/bench/tolvane-index before and after)
#
# Environment: DB (a database; default: a temporary one of RECORDS records made from TREE by
# `tolvane-index synth` with the first harness), RECORDS (default 1000000), TREE (default /usr),
# ROUNDS (default 5), PAIRS (default 10), QUERY (default "config"), PATH_QUERY (default
# "share/doc").
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 HARNESS..." >&2; exit 2; }
rounds="${ROUNDS:-5}"
pairs="${PAIRS:-10}"
query="${QUERY:-config}"
path_query="${PATH_QUERY:-share/doc}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
db="${DB:-}"
if [ -z "$db" ]; then
    db="$work/big.db"
    "$1" synth --from "${TREE:-/usr}" --records "${RECORDS:-1000000}" --db "$db" > /dev/null
fi
texts=()
for _ in $(seq "$pairs"); do texts+=("$path_query" "$query"); done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One round of one build: "PATH_MS NAME_MS COUNT" (the full-path query's matches).
round() {
    local out
    out=$("$1" query --db "$db" --count -- "${texts[@]}" 2>&1 > /dev/null)
    local path_ms name_ms count
    path_ms=$(sed -n "s|^processor time \"$path_query\": \([0-9.]*\) ms\$|\1|p" <<< "$out" | tail -n +2 | median)
    name_ms=$(sed -n "s|^processor time \"$query\": \([0-9.]*\) ms\$|\1|p" <<< "$out" | tail -n +2 | median)
    count=$(sed -n "s|^query \"$path_query\": \([0-9]*\) results.*|\1|p" <<< "$out" | head -n 1)
    echo "$path_ms $name_ms $count"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
    for i in $(seq $#); do
        read -r path_ms name_ms count <<< "$(round "${!i}")"
        ratio=$(awk -v p="$path_ms" -v n="$name_ms" 'BEGIN { printf "%.2f", p / n }')
        echo "$ratio" >> "$work/ratios.$i"
        echo "round $r  ${!i}: full path $path_ms ms ($count matches), name $name_ms ms, ratio $ratio"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq $#); do
    echo "${!i}: median full path / name ratio $(median < "$work/ratios.$i")"
done
