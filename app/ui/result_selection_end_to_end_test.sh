#!/usr/bin/env bash
# End to end, the result list acting on what the user picked: a selected row stays on its file
# when another program deletes the files listed around it; copies of names that hold line breaks
# or bytes that are not UTF-8 name them exactly in every clipboard target; the highlight colours
# matched parts only; a file renamed outside shows its new name in the list without a new search.
#   result_selection_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" result_selection_end_to_end_test "$1"

mkdir -p "$work/tree/sel" "$work/tree/odd"
for n in 0 1 2 3; do touch "$work/tree/sel/tolvsel_$n.txt"; done
touch "$work/tree/odd/tolvodd_plain.txt" "$work/tree/odd/tolvodd_"$'\xff\xfe' \
    "$work/tree/odd/tolvodd two"$'\n'"lines" "$work/tree/odd/tolvodd cr"$'\r'"name" \
    "$work/tree/tolvtrial_deep123.txt" "$work/tree/tolvren_old.txt"
draw_log="$work/draw.log"
: > "$draw_log"
e2e_start_display
e2e_start_program TOLVANE_TEST_DRAW_LOG="$draw_log" TOLVANE_TEST_MESSAGE_LOG="$work/messages.log"
wait_for 60 "the index" test -f "$work/home/.local/share/Tolvane/lunq_1.0.db"

row_y() { echo $((125 + 50 * ($1 - 1))); }
# Opens the menu of row $1 and chooses the item the keys $2... reach; waits until the clipboard
# changed.
copy_from_menu() {
    local row="$1"
    shift
    printf 'before' | xclip -selection clipboard
    for _ in $(seq 1 10); do
        xdotool mousemove --window "$window" 300 "$(row_y "$row")" click 3
        sleep 0.5
        xdotool key "$@"
        sleep 0.5
        [ "$(xclip -selection clipboard -o 2>/dev/null || true)" != before ] && return 0
        xdotool key Escape Escape
    done
    fail "the menu put nothing on the clipboard"
}
copy_names() { copy_from_menu "$1" Down Down Down Down Down Down Right Return; }
copy_paths() { copy_from_menu "$1" Down Down Down Down Down Down Right Down Return; }
target() { xclip -selection clipboard -o -t "$1"; }

# 1. The third of four rows selected; another program deletes the other three files: the
# selection follows its file (and the copy names it), never a neighbour.
search tolvsel "«tolvsel»_3.txt"
sleep 1
xdotool mousemove --window "$window" 300 "$(row_y 3)" click 1
copy_paths 3
picked="$(target UTF8_STRING)"
case "$picked" in "$work/tree/sel/tolvsel_"?.txt) ;; *) fail "the row copied as '$picked'" ;; esac
for f in "$work"/tree/sel/*; do [ "$f" = "$picked" ] || rm "$f"; done
# The watcher takes the three out and the list drops their rows; the menu opened below the rows
# (where a right click selects nothing) acts on what is selected.
sleep 3
copy_paths 5
[ "$(target UTF8_STRING)" = "$picked" ] || fail "after the deletes the copy names '$(target UTF8_STRING)', not '$picked'"

# 2. Odd names, all rows selected with the list's select-all key: each target names every file.
search tolvodd "«tolvodd»_plain.txt"
sleep 1
xdotool mousemove --window "$window" 300 "$(row_y 1)" click 1
xdotool key a
copy_names 1
expected_text="$(printf '%s\n' "\$'tolvodd cr\\rname'" "\$'tolvodd two\\nlines'" "\$'tolvodd_\\xFF\\xFE'" tolvodd_plain.txt | LC_ALL=C sort)"
for t in UTF8_STRING text/plain STRING "text/plain;charset=utf-8"; do
    got="$(target "$t" | LC_ALL=C sort)"
    [ "$got" = "$expected_text" ] || fail "target $t holds: $got"
done
target "text/plain;charset=binary" | LC_ALL=C sort -z > "$work/names.bin"
printf 'tolvodd cr\rname\0tolvodd two\nlines\0tolvodd_\xff\xfe\0tolvodd_plain.txt\0' | LC_ALL=C sort -z > "$work/expected.bin"
cmp -s "$work/names.bin" "$work/expected.bin" || fail "the bytes target: $(od -c "$work/names.bin" | head)"
copy_paths 1
[ "$(target UTF8_STRING | grep -c .)" = 4 ] || fail "paths: $(target UTF8_STRING)"
target UTF8_STRING | grep -qxF "\$'$work/tree/odd/tolvodd_\\xFF\\xFE'" || fail "paths: $(target UTF8_STRING)"

# 3. Two AND terms: what lies between them is not highlighted.
search "tolvtrial deep" "«tolvtrial»_«deep»123.txt"

# 4. A file renamed by another program shows its new name without a new search.
search tolvren "«tolvren»_old.txt"
before=$(wc -l <"$draw_log")
mv "$work/tree/tolvren_old.txt" "$work/tree/tolvren_new.txt"
renamed() { tail -n +$((before + 1)) "$draw_log" | grep -qxF "«tolvren»_new.txt"; }
wait_for 20 "the renamed row" renamed

e2e_quit_through_tray
echo "result_selection_end_to_end_test: passed"
