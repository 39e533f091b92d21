#!/usr/bin/env bash
# The content search's worker against grep on files of 200 to 260 MB, one run of each figure
# being the median of RUNS (5) after a warm-up: the whole process on both sides, the page cache
# warm; wall time and processor time (user + system: on a busy machine the wall time is mostly
# waiting for a processor). Files are made in a temporary folder and deleted at the end.
#
#   bench/compare_content.sh          (BUILD_DIR and RUNS as for compare.sh; MB sets the size)
#
# Rows:
#   - a Chinese word with 3 hits in mixed Chinese and ASCII log lines, UTF-8, against
#     LC_ALL=C grep -c of the same bytes;
#   - the same file in GBK (iconv), against grep -c of the word in GBK;
#   - an ASCII word with 3 hits in ASCII log lines, UTF-8;
#   - the ASCII word in the mixed lines: there a Chinese character may stand for a letter by its
#     reading, so every line with one goes through the matcher.
# Each row checks that both counted the same lines. A last row times both on an empty file:
# the start-up alone, medians of 21 runs of the wall time (processor time is counted in 10 ms
# steps, too coarse for it).
set -euo pipefail
# grep in the C locale; the script's own text handling is byte-wise.
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/measure.sh"
content="$build/bench/tolvane-content-grep"
if [ ! -x "$content" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
        > /dev/null
    cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target tolvane-content-grep \
        > /dev/null
fi

mb="${MB:-240}"
work="$(mktemp -d /tmp/tolvane_content_compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Log lines of about 100 bytes; the word goes into lines 1000, half-way and the last but one.
make_file() {  # kind (mixed|ascii) word output
    awk -v kind="$1" -v word="$2" -v bytes=$(( mb << 20 )) 'BEGIN {
        n = int(bytes / 100); srand(7)
        for (i = 1; i <= n; ++i) {
            extra = (i == 1000 || i == int(n / 2) || i == n - 1) ? " " word : ""
            if (kind == "mixed")
                printf "2026-12-13 06:%02d:%02d [信息] 任务 %d 完成, 用时 %d ms, 路径 /srv/数据/f_%d.txt%s\n", i % 60, i % 59, i, i % 997, i % 100003, extra
            else
                printf "2026-12-13 06:%02d:%02d [info] task %d done in %d ms, path /srv/data/f_%d.txt%s\n", i % 60, i % 59, i, i % 997, i % 100003, extra
        }
    }' > "$3"
}

# "wall cpu" in milliseconds of one run of a command (its output discarded); cpu is user + system.
wall_cpu() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null 2>&1 || true
    awk '{printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000}' "$work/time"
}
# The medians of RUNS runs after a warm-up, as "wall cpu".
median_wall_cpu() {
    wall_cpu "$@" > /dev/null
    for _ in $(seq "$runs"); do wall_cpu "$@"; done > "$work/runs"
    echo "$(cut -d' ' -f1 "$work/runs" | median) $(cut -d' ' -f2 "$work/runs" | median)"
}

row() {  # label file query encoding grep-pattern
    local ours_count grep_count ours theirs
    ours_count=$("$content" "$2" "$3" "$4" | cut -d' ' -f1)
    grep_count=$(grep -c -- "$5" "$2" || true)
    ours=$(median_wall_cpu "$content" "$2" "$3" "$4")
    # grep's count goes to a file: with its output on /dev/null, GNU grep stops at the first
    # match instead of counting.
    theirs=$(median_wall_cpu sh -c 'grep -c -- "$1" "$2" > "$3"' sh "$5" "$2" "$work/count")
    read -r ow oc <<< "$ours"
    read -r tw tc <<< "$theirs"
    printf '| %s (%s matches; grep: %s) | %s ms (cpu %s ms) | LC_ALL=C grep -c: %s ms (cpu %s ms) | %s (cpu %s) |\n' \
        "$1" "$ours_count" "$grep_count" "$(fmt "$ow")" "$(fmt "$oc")" "$(fmt "$tw")" \
        "$(fmt "$tc")" "$(ratio "$ow" "$tw")" "$(ratio "$oc" "$tc")"
}

make_file mixed 磁盘已满 "$work/mixed.txt"
make_file ascii diskfull "$work/ascii.txt"
make_file mixed diskfull "$work/mixed_ascii_word.txt"
iconv -f UTF-8 -t GBK "$work/mixed.txt" > "$work/mixed.gbk"
gbk_word=$(printf '%s' 磁盘已满 | iconv -f UTF-8 -t GBK)
size=$(( $(stat -c %s "$work/mixed.txt") >> 20 ))

echo "| search of a ${size} MB file | ours | peer | ours / peer |"
echo "|---|---|---|---|"
row "Chinese word, UTF-8" "$work/mixed.txt" 磁盘已满 UTF-8 磁盘已满
row "Chinese word, GBK" "$work/mixed.gbk" 磁盘已满 GBK "$gbk_word"
row "ASCII word in ASCII lines, UTF-8" "$work/ascii.txt" diskfull UTF-8 diskfull
row "ASCII word in lines with Chinese, UTF-8" "$work/mixed_ascii_word.txt" diskfull UTF-8 diskfull

: > "$work/empty.txt"
ours=$(runs=21 median_wall "$content" "$work/empty.txt" diskfull UTF-8)
# Both started directly (an empty file has no match for grep to stop at).
theirs=$(runs=21 median_wall grep -c -- diskfull "$work/empty.txt")
printf '| start-up: an empty file (wall time, median of 21) | %s ms | LC_ALL=C grep -c: %s ms | %s |\n' \
    "$(fmt "$ours")" "$(fmt "$theirs")" "$(ratio "$ours" "$theirs")"
