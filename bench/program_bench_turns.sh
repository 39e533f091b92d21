#!/usr/bin/env bash
# bench/program_bench.sh for several builds in turns, so that each meets the same moments of a
# busy machine (its load moves the keystroke times by several times): round 1 runs A then B
# (then C...), round 2 again, and so on, every line of each run labelled with its build.
#
#   bench/program_bench_turns.sh BUILD_DIR... [-- N...]
#
# Each BUILD_DIR holds bin/Tolvane (with the layouts and plug-ins beside it, as a build leaves
# them) and bench/tolvane-index and bench/tolvane-keystroke. To keep the program of a tree before
# a change: copy build/rel/bin/Tolvane away, and make a folder with bin/Tolvane and symbolic links
# to build/rel/bin/{Config,Plugins,UI} and build/rel/bench/{tolvane-index,tolvane-keystroke}.
# N: record counts (default 491000 5000000). Environment: ROUNDS (default 2), RUNS (typing rounds
# per start, default 5), DB_DIR (where the synth databases are kept between starts; default a
# temporary folder), the rest as program_bench.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    builds+=("$1")
    shift
done
[ $# -gt 0 ] && shift
[ ${#builds[@]} -gt 0 ] || { echo "usage: $0 BUILD_DIR... [-- N...]" >&2; exit 1; }
db_dir="${DB_DIR:-}"
if [ -z "$db_dir" ]; then
    made="$(mktemp -d /tmp/tolvane-bench-turns.XXXXXX)"
    db_dir="$made"
    trap 'rm -rf "$made"' EXIT
fi
for ((round = 1; round <= ${ROUNDS:-2}; round++)); do
    for build in "${builds[@]}"; do
        BUILD_DIR="$build" DB_DIR="$db_dir" RUNS="${RUNS:-5}" "$root/bench/program_bench.sh" "$@" 2>&1 |
            sed "s|^|round $round, $build: |"
    done
done
