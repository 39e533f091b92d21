#!/usr/bin/env bash
# Several builds of the program through bench/program_bench.sh in turns, so that each meets the
# same moments of a busy machine: round 1 runs A then B (then C...), round 2 again, and so on.
#
#   bench/program_bench_turns.sh N BUILD_DIR...    # N records, e.g. 491000
#
# Each BUILD_DIR holds bin/Tolvane (with the layouts and plug-ins beside it, as a build leaves
# them) and bench/tolvane-index and bench/tolvane-keystroke. To keep the program of a tree before
# a change: copy build/rel/bin/Tolvane away, and make a folder with bin/Tolvane and symbolic links
# to build/rel/bin/{Config,Plugins,UI} and build/rel/bench/{tolvane-index,tolvane-keystroke}.
# Environment: ROUNDS (default 3), RUNS (typing rounds per start, default 5), DB_DIR (where the
# synth databases are kept between starts; default a temporary folder), the rest as
# program_bench.sh. Prints each start's load average and keystroke line, labelled by its build.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 N BUILD_DIR..." >&2; exit 1; }
records=$1
shift
rounds="${ROUNDS:-3}"
db_dir="${DB_DIR:-}"
made=""
if [ -z "$db_dir" ]; then
    made="$(mktemp -d /tmp/tolvane-bench-turns.XXXXXX)"
    db_dir="$made"
    trap 'rm -rf "$made"' EXIT
fi
for ((round = 1; round <= rounds; round++)); do
    for build in "$@"; do
        BUILD_DIR="$build" DB_DIR="$db_dir" RUNS="${RUNS:-5}" "$root/bench/program_bench.sh" "$records" 2>&1 |
            awk -v b="$build" -v r="$round" '/load average/ {load = $0} /keystroke/ {print "round " r ", " b ": " load; print "  " $0}'
    done
done
