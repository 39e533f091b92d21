#!/usr/bin/env bash
# The content search's worker against grep -c on files of zero bytes with the text at the end:
# a sparse file (a hole the file system does not store), the same size written out, and a block
# of 4,096 zero bytes before the text. Ours detects the encoding (自动检测, the window's
# default); each figure is the median of RUNS (5) runs after a warm-up; the page cache is warm.
# Each row shows what both counted.
#
#   bench/content_zero_compare.sh      (BUILD_DIR as for compare.sh; GB sets the sizes, default 2)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/measure.sh"
gb="${GB:-2}"
content="$build/bench/tolvane-content-grep"
if [ ! -x "$content" ]; then
    cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target tolvane-content-grep \
        > /dev/null
fi
work="$(mktemp -d /tmp/tolvane_zero_compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT

truncate -s "${gb}G" "$work/sparse.bin"
printf 'needle at end\n' >> "$work/sparse.bin"
{ head -c "${gb}G" /dev/zero; printf 'needle at end\n'; } > "$work/dense.bin"
{ head -c 4096 /dev/zero; printf 'needle after nul block\n'; } > "$work/nul_block.txt"

row() {  # label file
    local ours_count grep_count ours theirs
    ours_count=$("$content" "$2" needle 自动检测 | cut -d' ' -f1)
    grep_count=$(grep -c -a needle "$2" || true)
    ours=$(median_wall "$content" "$2" needle 自动检测)
    # grep's count goes to a file: with its output on /dev/null, GNU grep stops at the first
    # match instead of counting.
    theirs=$(median_wall sh -c 'grep -c needle "$1" > "$2"' sh "$2" "$work/count")
    printf '| %s | %s ms (found %s) | grep -c: %s ms (grep -c -a counts %s) | %s |\n' "$1" \
        "$(fmt "$ours")" "$ours_count" "$(fmt "$theirs")" "$grep_count" "$(ratio "$ours" "$theirs")"
}

echo "| file | ours | peer | ours / peer |"
echo "|---|---|---|---|"
row "${gb} GB sparse file of zeros, text at the end" "$work/sparse.bin"
row "${gb} GB of zeros written out, text at the end" "$work/dense.bin"
row "4,096 zero bytes, then the text" "$work/nul_block.txt"
