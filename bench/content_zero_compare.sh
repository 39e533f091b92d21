#!/usr/bin/env bash
# The content search's worker against grep -c on files of zero bytes with the text at the end:
# a sparse file (a hole the file system does not store), the same size written out, and a block
# of 4,096 zero bytes before the text. Both sides are searched with the encoding detected
# (自动检测), as the window's default; each figure is the median of RUNS (5) runs, the two taken
# in turn, after a warm-up; the page cache is warm. Each row shows what both counted.
#
#   bench/content_zero_compare.sh      (BUILD_DIR as for compare.sh; GB sets the sizes, default 2)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release-bench}"
runs="${RUNS:-5}"
gb="${GB:-2}"
content="$build/bench/tolvane-content-grep"
if [ ! -x "$content" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
        > /dev/null
    cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target tolvane-content-grep \
        > /dev/null
fi
work="$(mktemp -d /tmp/tolvane_zero_compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT

truncate -s "${gb}G" "$work/sparse.bin"
printf 'needle at end\n' >> "$work/sparse.bin"
{ head -c "${gb}G" /dev/zero; printf 'needle at end\n'; } > "$work/dense.bin"
{ head -c 4096 /dev/zero; printf 'needle after nul block\n'; } > "$work/nul_block.txt"

ms() {  # wall milliseconds of one run of a command, its output to $work/out
    local start
    start=$(date +%s%N)
    "$@" > "$work/out" 2> /dev/null || true
    echo $(( ($(date +%s%N) - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

row() {  # label file
    local ours_count grep_count
    ours_count=$("$content" "$2" needle 自动检测 | cut -d' ' -f1)
    grep_count=$(grep -c -a needle "$2" || true)
    cat "$2" > /dev/null  # in the page cache
    ms "$content" "$2" needle 自动检测 > /dev/null
    : > "$work/ours"
    : > "$work/theirs"
    for _ in $(seq "$runs"); do
        ms "$content" "$2" needle 自动检测 >> "$work/ours"
        ms grep -c needle "$2" >> "$work/theirs"
    done
    printf '| %s | %s ms (found %s) | grep -c: %s ms (grep -c -a counts %s) |\n' "$1" \
        "$(median < "$work/ours")" "$ours_count" "$(median < "$work/theirs")" "$grep_count"
}

echo "| file | ours | peer |"
echo "|---|---|---|"
row "${gb} GB sparse file of zeros, text at the end" "$work/sparse.bin"
row "${gb} GB of zeros written out, text at the end" "$work/dense.bin"
row "4,096 zero bytes, then the text" "$work/nul_block.txt"
