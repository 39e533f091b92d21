#!/usr/bin/env bash
# Builds of the query harness in turns on the full-path query and the name query, each text run
# after an unrelated one (so that every query is a whole scan, not one narrowed by the text
# before): per build and round, the mean processor time of each query (all the harness's
# threads) and the median of its wall times, the first five of each left out. Finer than
# compare_path_builds.sh where two builds differ by a few percent on a busy machine; run it under
# bench/under_load.sh for the loaded figures.
#
#   bench/path_turns.sh DB HARNESS... (tolvane-index binaries, e.g. copies of
#                                      build/rel/bench/tolvane-index before and after)
#
# Environment: ROUNDS (default 3), QUERIES (default 60 of each text), QUERY (default "config"),
# PATH_QUERY (default "share/doc").
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DB HARNESS..." >&2; exit 2; }
db="$1"
shift
rounds="${ROUNDS:-3}"
queries="${QUERIES:-60}"
query="${QUERY:-config}"
path_query="${PATH_QUERY:-share/doc}"
texts=()
for _ in $(seq "$queries"); do texts+=("zqxj#" "$path_query" "zqxk#" "$query"); done

# The values of one kind of line ("query" or "processor time") for one text, warm-up left out.
values() {
    awk -v head="$1 \"$2\": " 'index($0, head) == 1 { n = split($0, parts, " "); print parts[n - 1] }' |
        tail -n +6
}
mean() { awk '{ s += $1; n++ } END { if (n == 0) print "nan"; else printf "%.2f", s / n }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for harness in "$@"; do
        out=$("$harness" query --db "$db" --count -- "${texts[@]}" 2>&1 > /dev/null)
        echo "round $round  $harness: full path: processor $(values "processor time" "$path_query" <<< "$out" | mean) ms," \
             "wall $(values query "$path_query" <<< "$out" | median) ms; name: processor" \
             "$(values "processor time" "$query" <<< "$out" | mean) ms, wall" \
             "$(values query "$query" <<< "$out" | median) ms; load average $(cut -d' ' -f1 /proc/loadavg)"
    done
done
