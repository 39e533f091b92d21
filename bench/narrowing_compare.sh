#!/usr/bin/env bash
# The query's part of letters 2-6 of a word typed on (each text tests only the earlier one's
# matches) against the same texts each typed after an unrelated one (each a whole scan), in one
# process per kind (tolvane-index query, list in name order, a pause between texts as a typist
# leaves): what narrowing a search to the earlier matches saves. Medians per letter.
#
#   bench/narrowing_compare.sh [BUILD_DIR]
#
# BUILD_DIR holds bench/tolvane-index (default build/rel). Environment: DB (default a synth
# database of 491,000 records of /usr's names, made as DB_DIR/synth-491000.db when it is not there
# yet, DB_DIR default a temporary folder), WORD (default "config"), TYPED (default 15), PAUSE
# (milliseconds, default 50), SORT (default 名称). Run it through bench/under_load.sh for the
# loaded-machine figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
index="${1:-$root/build/rel}/bench/tolvane-index"
[ -x "$index" ] || { echo "missing $index" >&2; exit 1; }
word="${WORD:-config}"
unrelated="zqjzqj"
typed=()
whole=()
for ((t = 0; t < ${TYPED:-15}; t++)); do
    for ((i = 1; i <= ${#word}; i++)); do
        typed+=("${word:0:i}")
        [ "$i" -gt 1 ] && whole+=("$unrelated" "${word:0:i}")
    done
done
work="$(mktemp -d /tmp/tolvane-narrowing.XXXXXX)"
trap 'rm -rf "$work"' EXIT
db="${DB:-${DB_DIR:-$work}/synth-491000.db}"
if [ ! -f "$db" ]; then
    [ -n "${DB:-}" ] && { echo "missing $db" >&2; exit 1; }
    mkdir -p "$(dirname "$db")"
    "$index" synth --from /usr --records 491000 --db "$db" > /dev/null
fi
run() { "$index" query --db "$db" --sort "${SORT-名称}" --count --pause "${PAUSE:-50}" "$@" 2>&1 | grep '^query'; }
run "${typed[@]}" > "$work/typed"
run "${whole[@]}" > "$work/whole"
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; $db"
for ((i = 2; i <= ${#word}; i++)); do
    text="${word:0:i}"
    a=$(awk -v t="\"$text\":" '$2 == t {print $(NF - 1)}' "$work/typed" | median)
    b=$(awk -v t="\"$text\":" '$2 == t {print $(NF - 1)}' "$work/whole" | median)
    echo "$text: typed on $a ms, after an unrelated text $b ms"
done
