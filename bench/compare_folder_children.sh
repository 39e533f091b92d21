#!/usr/bin/env bash
# Two builds' FolderChildren over the same databases, in turns: the bytes per record, the
# processor time of a fill, and that of collects below folders of 100,000 records or more
# (tolvane-folder-children): the median over ROUNDS turns of each build's median fill and of its
# median of the least time per folder.
#
#   bench/compare_folder_children.sh A B DB...   # A, B: tolvane-folder-children of two builds
#
# A DB written folders:N stands for no database but a folder of N folders of a file each
# (tolvane-folder-children --folders N).
#
# Environment: ROUNDS (turns per build, default 7), RUNS (collects per folder and turn, default 15).
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 A B DB..." >&2; exit 2; }
a=$1 b=$2
shift 2
rounds="${ROUNDS:-7}"
runs="${RUNS:-15}"
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
for db in "$@"; do
    echo "$db"
    source=(--db "$db")
    [[ $db == folders:* ]] && source=(--folders "${db#folders:}")
    for tool in "$a" "$b"; do
        "$tool" "${source[@]}" --runs 1 | grep '^FolderChildren' | sed "s|^|  $tool: |"
    done
    tmp=/tmp/compare-folder-children.$$
    : > "$tmp.a"
    : > "$tmp.b"
    for _ in $(seq "$rounds"); do
        for side in a b; do
            tool=$a
            [ $side = b ] && tool=$b
            "$tool" "${source[@]}" --runs "$runs" | awk '
                /^FolderChildren/ {for (i = 1; i < NF; ++i) if ($i == "fill") fill = $(i + 1)}
                /^collect over/ {print fill, $(NF - 1)}' >> "$tmp.$side"
        done
    done
    for column in 1 2; do
        ma=$(awk -v c=$column '{print $c}' "$tmp.a" | median)
        mb=$(awk -v c=$column '{print $c}' "$tmp.b" | median)
        what="fill"
        [ $column = 2 ] && what="collect (least of each folder)"
        awk -v a="$ma" -v b="$mb" -v w="$what" 'BEGIN {printf "  %s, median of turns: A %.3f ms, B %.3f ms, B/A %.3f\n", w, a, b, b / a}'
    done
    rm -f "$tmp.a" "$tmp.b"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
