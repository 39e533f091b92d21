#!/usr/bin/env bash
# Measures a second start's catch-up with the disk against find of the same tree, and checks that
# the caught-up database equals a fresh build.
#
#   bench/compare_catchup.sh [WORK]      WORK: a folder on a disk file system (default: mktemp -d)
#
# TREE: 200,101 entries (100 folders of 20 folders of 99 files), built into a database, then
# changed by about 1% while no program runs: 10 folders of 99 files renamed, 500 files made, 500
# removed, 100 rewritten with another size. Each run copies the saved database back first.
#
#   ours  tolvane-index catchup TREE --db FILE (load, compare with the disk, apply the changes,
#         write the table back; the whole process)
#   peer  find TREE -xdev -printf '%s %T@ %p\n' (the whole process)
#
# A WORK folder given again is used as it is (its tree already changed, its databases made).
# Environment: BUILD_DIR, RUNS (default 5) as in measure.sh. Prints each pair with the load
# average, then the medians and their ratio, processor time included (user + system).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/measure.sh"

work_folder "${1:-}"
tree="$work/tree"
# A WORK folder of an earlier run that got as far as the fresh build is used again as it is.
if [ ! -s "$work/fresh.txt" ]; then
rm -rf "$tree" "$work/fresh.txt"
mkdir -p "$tree"

echo "Making the tree in $tree ..." >&2
for g in $(seq -w 0 99); do
    for f in $(seq -w 0 19); do
        d="$tree/g$g/f$f"
        mkdir -p "$d"
        (cd "$d" && touch $(seq -f 'file%02g.txt' 0 98))
    done
done

"$harness" build "$tree" --db "$work/before.db" > /dev/null 2>&1

echo "Changing about 1% of it ..." >&2
sleep 1.1  # a later second than the save's, so that a coarse clock still tells the times apart
for g in $(seq -f %02g 0 9); do mv "$tree/g$g/f00" "$tree/g$g/renamed00"; done
for i in $(seq 0 499); do
    g=$(printf '%02d' $(( 10 + i % 90 ))); f=$(printf '%02d' $(( i % 20 )))
    : > "$tree/g$g/f$f/new$i.txt"
done
for i in $(seq 0 499); do
    g=$(printf '%02d' $(( 10 + (i * 7) % 90 ))); f=$(printf '%02d' $(( 1 + i % 19 )))
    rm -f "$tree/g$g/f$f/file$(printf '%02d' $(( i % 99 ))).txt"
done
for i in $(seq 0 99); do
    g=$(printf '%02d' $(( 10 + i % 90 ))); f=$(printf '%02d' $(( 1 + (i * 3) % 19 )))
    file="$tree/g$g/f$f/file98.txt"
    [ -e "$file" ] && echo "rewritten $i" > "$file"
done
echo "Entries now: $(find "$tree" | wc -l)" >&2

"$harness" build "$tree" --db "$work/fresh.db" > /dev/null 2>&1
"$harness" dump --db "$work/fresh.db" 2>/dev/null | sort > "$work/fresh.txt"
fi

catch_up() {
    cp "$work/before.db" "$work/run.db"
    "$harness" catchup "$tree" --db "$work/run.db"
}
find_tree() { find "$tree" -xdev -printf '%s %T@ %p\n'; }


catch_up > /dev/null 2>&1
"$harness" dump --db "$work/run.db" 2>/dev/null | sort > "$work/caught.txt"
if cmp -s "$work/fresh.txt" "$work/caught.txt"; then
    echo "The caught-up database equals a fresh build ($(wc -l < "$work/fresh.txt") records)." >&2
else
    echo "The caught-up database differs from a fresh build:" >&2
    diff "$work/fresh.txt" "$work/caught.txt" | head -n 20 >&2
    exit 1
fi
find_tree > /dev/null

# The copy is part of neither side.
before_ours=(cp "$work/before.db" "$work/run.db")
pair_turns "catch-up" "$harness" catchup "$tree" --db "$work/run.db" -- \
    find "$tree" -xdev -printf '%s %T@ %p\n'
fw=$pw; fc=$pc
echo "| measure | ours | find | ours / find |"
echo "|---|---|---|---|"
echo "| catch-up, elapsed (median of $runs) | $ow ms | $fw ms | $(ratio "$ow" "$fw") |"
echo "| catch-up, processor time (median of $runs) | $oc ms | $fc ms | $(ratio "$oc" "$fc") |"
