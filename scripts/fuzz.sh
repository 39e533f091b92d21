#!/usr/bin/env bash
# Builds and runs one of the engine's fuzzers (libFuzzer, clang), outside ctest:
#
#   scripts/fuzz.sh table [libFuzzer options...]       any bytes as a table database file
#   scripts/fuzz.sh key-value [libFuzzer options...]   JSON text and the key-value binary form
#   scripts/fuzz.sh crashpin [libFuzzer options...]    source text through the crash-locating
#                                                      plug-in's parser, writer and instrumenter
#   scripts/fuzz.sh html [libFuzzer options...]        fetched pages through the web search's
#                                                      HTML, entity and URL readers
#
# for example: scripts/fuzz.sh table -runs=3000000 -max_len=4096
# Every library is instrumented for coverage (TOLVANE_FUZZ), with AddressSanitizer and
# UndefinedBehaviorSanitizer. The build goes to build/fuzz, the growing corpus to
# build/fuzz/corpus/<name>, crashing inputs to the working folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

case "${1:-}" in
    table) target=tolvane_table_file_fuzz ;;
    key-value) target=tolvane_key_value_fuzz ;;
    crashpin) target=tolvane_crashpin_fuzz ;;
    html) target=tolvane_html_fuzz ;;
    *) echo "usage: scripts/fuzz.sh table|key-value|crashpin|html [libFuzzer options...]" >&2
       exit 2 ;;
esac
name="$1"
shift

bash scripts/deps.sh fuzz
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "$target"
corpus="$build/corpus/$name"
mkdir -p "$corpus"
exec "$build/fuzz/$target" "$corpus" "$@"
