#!/usr/bin/env bash
# End to end, the result list's own actions as a user meets them: a query whose match is drawn
# highlighted with every blank of its name in place, "复制文件路径" from the row's menu putting
# the exact path on the clipboard, and "删除" moving the file into the trash (after the question)
# from where the index loses it through its watcher.
#   result_actions_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" result_actions_end_to_end_test "$1"

mkdir -p "$work/tree/docs"
target="$work/tree/docs/New Folder (2).txt"
touch "$target" "$work/tree/docs/New Folder (3).txt" "$work/tree/docs/other.txt"
draw_log="$work/draw.log"
: > "$draw_log"
e2e_start_display
e2e_start_program TOLVANE_TEST_DRAW_LOG="$draw_log"
wait_for 60 "the index" test -f "$work/home/.local/share/Tolvane/lunq_1.0.db"

# The one row found is drawn with its blanks and brackets: runs of the text as it is, the
# matched parts highlighted.
search "new fo (2" "«New» «Fo»lder «(2»).txt"

# The first row's menu.
row_menu() {
    xdotool mousemove --window "$window" 300 125 click 3
    sleep 0.5
}
# 路径信息 is the sixth item; its sub-menu's second item copies the path.
copied=""
for _ in $(seq 1 10); do
    row_menu
    xdotool key Down Down Down Down Down Down Right Down Return
    sleep 0.5
    copied="$(xclip -selection clipboard -o 2>/dev/null || true)"
    [ "$copied" = "$target" ] && break
    xdotool key Escape Escape
done
[ "$copied" = "$target" ] || fail "the path on the clipboard is '$copied'"

# 删除 (the fifth item) asks first; Yes is the default answer.
row_menu
xdotool key Down Down Down Down Down Return
wait_for 10 "the question before deleting" xdotool search --onlyvisible --name "信息:"
xdotool key Return
trash="$work/home/.local/share/Trash"
wait_for 10 "the file in the trash" test -f "$trash/files/New Folder (2).txt"
[ ! -e "$target" ] || fail "the file is still in its folder"
grep -qF "Path=$target" "$trash/info/New Folder (2).txt.trashinfo" ||
    grep -qF "Path=$work/tree/docs/New%20Folder%20(2).txt" "$trash/info/New Folder (2).txt.trashinfo" ||
    fail "the trash does not say where the file came from"

# The watcher takes it out of the index: a new search finds its sibling, but no longer the file.
gone=""
for _ in $(seq 1 30); do
    before=$(wc -l <"$draw_log")
    search "new fo" "«New» «Fo»lder (3).txt"
    if ! tail -n +$((before + 1)) "$draw_log" | grep -qF "lder (2).txt"; then
        gone=1
        break
    fi
    sleep 1
done
[ -n "$gone" ] || fail "the deleted file is still found"
e2e_quit_through_tray
e2e_database_holds "New Folder (3).txt" || fail "the database lost the file that stayed"
! e2e_database_holds "New Folder (2).txt" || fail "the database still holds the deleted file"
echo "result_actions_end_to_end_test: passed"
