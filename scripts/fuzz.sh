#!/usr/bin/env bash
# Builds and runs one of the engine's fuzzers (libFuzzer, clang), outside ctest:
#
#   scripts/fuzz.sh table [libFuzzer options...]       any bytes as a table database file
#   scripts/fuzz.sh key-value [libFuzzer options...]   JSON text and the key-value binary form
#   scripts/fuzz.sh crashpin [libFuzzer options...]    source text through the crash-locating
#                                                      plug-in's parser, writer and instrumenter
#   scripts/fuzz.sh html [libFuzzer options...]        fetched pages through the web search's
#                                                      HTML, entity and URL readers
#   scripts/fuzz.sh calc [libFuzzer options...]        search texts through the expression
#                                                      calculator
#   scripts/fuzz.sh query [libFuzzer options...]       search texts and names through the
#                                                      compiled query and its matchers
#   scripts/fuzz.sh filters [libFuzzer options...]     any bytes as the file-type filter file
#   scripts/fuzz.sh clipboard [libFuzzer options...]   clipboard content (MIME types, bitmaps)
#                                                      and the clip table's query language
#   scripts/fuzz.sh lines [libFuzzer options...]       any bytes as a file the content search
#                                                      reads line by line
#   scripts/fuzz.sh url [libFuzzer options...]         the web search's URL model, percent
#                                                      coding and pattern replacement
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
    calc) target=tolvane_calculator_fuzz ;;
    query) target=tolvane_query_fuzz ;;
    filters) target=tolvane_filters_fuzz ;;
    clipboard) target=tolvane_clipboard_fuzz ;;
    lines) target=tolvane_lines_fuzz ;;
    url) target=tolvane_url_fuzz ;;
    *) echo "usage: scripts/fuzz.sh table|key-value|crashpin|html|calc|query|filters|clipboard|lines|url" \
            "[libFuzzer options...]" >&2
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
