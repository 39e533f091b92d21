#!/usr/bin/env bash
# A word typed letter by letter, as the program's query thread runs it (tolvane-index query, one
# RunQuery per text, the list in name order), for several builds in turns: the query's own part
# of a keystroke without the window and the X server, so that the waits of the scan's threads
# show on their own. Each round runs every build once over the same texts; each build's times
# per letter are then summed up as median and 90th percentile.
#
#   bench/query_turns.sh BUILD_DIR...
#
# Each BUILD_DIR holds bench/tolvane-index. Environment: DB (a database; default a synth database
# of 491,000 records of /usr's names, made by the first build's tolvane-index as
# DB_DIR/synth-491000.db when it is not there yet, DB_DIR default a temporary folder), WORD
# (default "config"), ROUNDS (default 5), TYPED (times the word is typed per round, default 20),
# SORT (default 名称; empty: table order), PAUSE (milliseconds slept before each text, as between
# keystrokes, default 100). Run it through bench/under_load.sh for the loaded-machine figures.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }
word="${WORD:-config}"
sort="${SORT-名称}"
texts=()
for ((t = 0; t < ${TYPED:-20}; t++)); do
    for ((i = 1; i <= ${#word}; i++)); do texts+=("${word:0:i}"); done
done
sort_args=()
[ -n "$sort" ] && sort_args=(--sort "$sort")
out="$(mktemp -d /tmp/tolvane-query-turns.XXXXXX)"
trap 'rm -rf "$out"' EXIT
db="${DB:-${DB_DIR:-$out}/synth-491000.db}"
if [ ! -f "$db" ]; then
    [ -n "${DB:-}" ] && { echo "missing $db" >&2; exit 1; }
    mkdir -p "$(dirname "$db")"
    "$1/bench/tolvane-index" synth --from /usr --records 491000 --db "$db" > /dev/null
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; $db"
for ((round = 1; round <= ${ROUNDS:-5}; round++)); do
    for b in "$@"; do
        "$b/bench/tolvane-index" query --db "$db" --count --pause "${PAUSE:-100}" \
            "${sort_args[@]}" "${texts[@]}" \
            2>> "$out/$(echo "$b" | tr / _).log" > /dev/null
    done
done
for b in "$@"; do
    # "query "co": 1234 results, 0.567 ms": the letter count is the text's length.
    awk -v build="$b" '/^query "/ {
            text = $2; gsub(/"|:/, "", text); n = length(text); ms = $(NF - 1)
            v[n, ++c[n]] = ms; if (n > top) top = n
        }
        END {
            line = build ":"
            for (n = 1; n <= top; n++) {
                k = c[n]; for (i = 1; i <= k; i++) s[i] = v[n, i]
                for (i = 2; i <= k; i++) { x = s[i]; for (j = i - 1; j >= 1 && s[j] > x; j--) s[j + 1] = s[j]; s[j + 1] = x }
                med = (k % 2) ? s[(k + 1) / 2] : (s[k / 2] + s[k / 2 + 1]) / 2
                p90 = s[int(k * 0.9 + 0.999)]
                line = line sprintf(" %d: %.2f (%.2f)", n, med, p90)
            }
            print line "   [letter: median (90th percentile) ms]"
        }' "$out/$(echo "$b" | tr / _).log"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
