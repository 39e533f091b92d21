#!/usr/bin/env bash
# bench/program_bench.sh for several builds in turns, so that each figure has the others of the
# same moment beside it (the machine's load moves the keystroke times by several times).
#
#   bench/program_bench_turns.sh BUILD_DIR... [-- N...]
#
# Each BUILD_DIR holds bin/Tolvane and bench/tolvane-index and bench/tolvane-keystroke (a copy of
# a Release build's bin/ beside a link to its bench/ will do, to compare a tree before and after
# a change). N: record counts (default 491000 5000000). Environment: ROUNDS (default 2), and
# program_bench.sh's own (DB_DIR keeps the made databases for every round and build; RUNS).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    builds+=("$1")
    shift
done
[ $# -gt 0 ] && shift
[ ${#builds[@]} -gt 0 ] || { echo "usage: $0 BUILD_DIR... [-- N...]" >&2; exit 1; }
for ((round = 1; round <= ${ROUNDS:-2}; round++)); do
    for build in "${builds[@]}"; do
        echo "=== $build, round $round"
        BUILD_DIR="$build" "$root/bench/program_bench.sh" "$@"
    done
done
