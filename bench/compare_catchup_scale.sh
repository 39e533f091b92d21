#!/usr/bin/env bash
# Measures the catch-ups whose size grows with the tree: folders renamed while no program ran
# (against find of the tree) and a change of the time zone (against a fresh build), and checks
# that each caught-up database equals a fresh build of the tree.
#
#   bench/compare_catchup_scale.sh [WORK]      WORK: a folder on a disk file system (default: mktemp -d)
#
# renames: a tree of 200,101 entries (100 folders of 20 folders of 99 files) built into a
#   database; then 1, 30 and 100 of the 100 top folders renamed (1 %, 30 %, 100 % of the entries
#   below a new name), each share caught up from that database and named back afterwards.
#     ours  tolvane-index catchup TREE --db FILE (the whole process, the database copied first)
#     peer  find TREE -xdev -printf '%s %T@ %p\n'
#   and, as what a catch-up is held to, a fresh build of the tree beside the same find.
# zone: trees of 50,000, 200,000 and 1,000,000 files (folders of 100 files, 100 folders to a top
#   folder) built with TZ=UTC, then caught up with TZ=Asia/Tokyo: every folder is read again and
#   every record gets a new time.
#     ours  TZ=Asia/Tokyo tolvane-index catchup TREE --db FILE (the database built under UTC)
#     peer  TZ=Asia/Tokyo tolvane-index build TREE --db FILE (a fresh build of the same tree)
#
# Environment: BUILD_DIR, RUNS (default 5) as in measure.sh; SIZES (default "50000 200000
# 1000000") for the zone trees; PARTS (default "renames zone"). Prints each pair with the load
# average, then a table of the medians and their ratios (elapsed, then processor time).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/measure.sh"

work_folder "${1:-}"
sizes="${SIZES:-50000 200000 1000000}"
parts="${PARTS:-renames zone}"


# make_tree DIR TOPS FOLDERS FILES: TOPS folders g000.. of FOLDERS folders f00.. of FILES files.
make_tree() {
    local dir="$1" tops="$2" folders="$3" files="$4" g f
    rm -rf "$dir"
    for g in $(seq -f %03g 0 $(( tops - 1 ))); do
        for f in $(seq -f %02g 0 $(( folders - 1 ))); do
            mkdir -p "$dir/g$g/f$f"
            (cd "$dir/g$g/f$f" && touch $(seq -f 'file%02g.txt' 0 $(( files - 1 ))))
        done
    done
}

# Checks that the catch-up of DB over TREE (in the time zone ZONE when given) leaves what a fresh
# build holds.
check_equal() {
    local tree="$1" db="$2" zone=(env ${3:+TZ=$3})
    cp "$db" "$work/run.db"
    "${zone[@]}" "$harness" catchup "$tree" --db "$work/run.db" > /dev/null 2>&1
    "${zone[@]}" "$harness" dump --db "$work/run.db" 2>/dev/null | sort > "$work/caught.txt"
    "${zone[@]}" "$harness" build "$tree" --db "$work/fresh.db" > /dev/null 2>&1
    "${zone[@]}" "$harness" dump --db "$work/fresh.db" 2>/dev/null | sort > "$work/fresh.txt"
    if ! cmp -s "$work/fresh.txt" "$work/caught.txt"; then
        echo "The caught-up database differs from a fresh build:" >&2
        diff "$work/fresh.txt" "$work/caught.txt" | head -n 20 >&2
        exit 1
    fi
    echo "The caught-up database equals a fresh build ($(wc -l < "$work/fresh.txt") records)." >&2
}

# pair LABEL OURS... -- PEER...: pair_turns, the database of ours copied from $source_db before
# each of its runs, and a row of the medians appended to rows.txt.
pair() {
    before_ours=(cp "$source_db" "$work/run.db")
    pair_turns "$@"
    echo "| $1 | $ow ms; $oc ms | $pw ms; $pc ms | $(ratio "$ow" "$pw"); $(ratio "$oc" "$pc") |" >> "$work/rows.txt"
}

: > "$work/rows.txt"
if [[ " $parts " == *" renames "* ]]; then
    tree="$work/renames"
    echo "Making the tree in $tree ..." >&2
    make_tree "$tree" 100 20 99
    "$harness" build "$tree" --db "$work/renames.db" > /dev/null 2>&1
    # What the catch-up is held to: a fresh build of the same tree, beside the same find.
    source_db="$work/renames.db"
    pair "fresh build of 200,101" "$harness" build "$tree" --db "$work/fresh.db" -- \
        find "$tree" -xdev -printf '%s %T@ %p\n'
    sleep 1.1  # a later second than the save's, so that a coarse clock still tells the times apart
    for share in 1 30 100; do
        for g in $(seq -f %03g 0 $(( share - 1 ))); do mv "$tree/g$g" "$tree/r$g"; done
        echo "$share of 100 top folders renamed:" >&2
        check_equal "$tree" "$work/renames.db" ""
        source_db="$work/renames.db"
        find "$tree" -xdev -printf '%s %T@ %p\n' > /dev/null
        pair "renames: $share % of 200,101" "$harness" catchup "$tree" --db "$work/run.db" -- \
            find "$tree" -xdev -printf '%s %T@ %p\n'
        for g in $(seq -f %03g 0 $(( share - 1 ))); do mv "$tree/r$g" "$tree/g$g"; done
    done
    rm -rf "$tree"
fi
if [[ " $parts " == *" zone "* ]]; then
    for size in $sizes; do
        tree="$work/zone$size"
        folders=$(( size / 100 ))
        tops=$(( (folders + 99) / 100 ))
        echo "Making a tree of $size files in $tree ..." >&2
        make_tree "$tree" "$tops" $(( folders < 100 ? folders : 100 )) 100
        TZ=UTC "$harness" build "$tree" --db "$work/utc.db" > /dev/null 2>&1
        check_equal "$tree" "$work/utc.db" Asia/Tokyo
        source_db="$work/utc.db"
        pair "zone: $size files" env TZ=Asia/Tokyo "$harness" catchup "$tree" --db "$work/run.db" -- \
            env TZ=Asia/Tokyo "$harness" build "$tree" --db "$work/fresh.db"
        rm -rf "$tree"
    done
fi
echo "| catch-up (median of $runs): elapsed; processor time | ours | peer | ours / peer |"
echo "|---|---|---|---|"
cat "$work/rows.txt"
