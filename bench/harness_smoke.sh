#!/usr/bin/env bash
# Smoke test of tolvane-index over a tiny temporary tree: the build lists exactly what find lists,
# the load counts it, dump and query answer with the same paths find gives, and bad input gets an
# error rather than a crash.
set -euo pipefail
harness="$1"
work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/docs/notes" "$tree/empty" "$tree/项目/源码" "$tree/.hidden"
printf 'x' > "$tree/docs/readme.txt"
printf 'xyz' > "$tree/docs/notes/todo.md"
: > "$tree/项目/源码/main.cpp"
printf '12345' > "$tree/项目/计划.txt"
: > "$tree/.hidden/key"
printf '12' > "$tree/name with spaces.txt"
: > "$tree/docs/say \"a<b>\""
ln -s docs "$tree/link"
# Names that are not UTF-8: each must stay a record of its own and lead back to its file.
mkdir "$tree/$(printf 'raw\x80dir')"
printf 'a' > "$tree/$(printf 'raw\x80dir')/$(printf 'bad\xff')"
printf 'bb' > "$tree/$(printf 'raw\x80dir')/$(printf 'bad\xfe')"
# A tab, a newline and a backslash in names must not forge fields or records of the dump.
: > "$tree/docs/$(printf 'tab\there')"
: > "$tree/docs/$(printf 'new\nline\tx\t1')"
: > "$tree/docs/back\\slash"
db="$work/index.db"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The engine loads and searches without the desktop's image and GUI libraries: binding them
# at start took longer than loading a small table.
if command -v ldd > /dev/null; then
    gui=$(ldd "$harness" | grep -o -E 'lib(Qt6(Gui|Svg|Widgets)|X11|EGL|GLX|fontconfig)[^ ]*' | sort -u || true)
    [ -z "$gui" ] || fail "the harness links libraries it does not use: $(echo $gui)"
else
    echo "ldd is missing: the harness's library list is not checked"
fi
# find's paths escaped as the harness writes them: \ as \\, tab as \t, newline as \n.
found() { find "$tree" -xdev "$@" -print0 | sed -z 's/\\/\\\\/g; s/\t/\\t/g; s/\n/\\n/g' | tr '\0' '\n' | LC_ALL=C sort; }

# Leftovers of builds and saves that were killed (their process is gone) are cleared by the next
# build; those of a running process stay.
sh -c 'exit 0' & dead=$!; wait "$dead"
mkdir -p "$work/.tolvane-build-$dead-abcdef" "$work/.tolvane-build-$$-abcdef"
: > "$work/.tolvane-build-$dead-abcdef/lunq_1.0.db"
: > "$work/index.db.tmp.$dead.3"
count=$("$harness" build "$tree" --db "$db" 2>/dev/null)
[ ! -e "$work/.tolvane-build-$dead-abcdef" ] || fail "a dead build's folder stayed"
[ ! -e "$work/index.db.tmp.$dead.3" ] || fail "a dead save's file stayed"
[ -d "$work/.tolvane-build-$$-abcdef" ] || fail "a running build's folder was removed"
rmdir "$work/.tolvane-build-$$-abcdef"
expected=$(find "$tree" -xdev -printf . | wc -c)
[ "$count" = "$expected" ] || fail "build stored $count records, find lists $expected"
[ "$("$harness" load --db "$db" 2>/dev/null)" = "$expected" ] || fail "load count"

# dump: one line per record, its path first; the same set of paths as find.
diff <("$harness" dump --db "$db" | cut -f1 | LC_ALL=C sort) <(found) || fail "dump paths differ from find"
[ "$("$harness" dump --db "$db" | awk -F'\t' 'NF != 6' | wc -l)" = "0" ] || fail "a dump line without six fields"
size=$("$harness" dump --db "$db" | awk -F'\t' -v p="$tree/docs/notes/todo.md" '$1 == p {print $3}')
[ "$size" = "3" ] || fail "dump size of todo.md is '$size'"

# A plain query matches names; a text with "/" matches full paths; pinyin initials reach
# Chinese names; a type filter keeps folders only.
# The root's record is named by its whole path, whose random part could match a short text: it is
# left out of the name queries.
q() { "$harness" query --db "$db" "$@" 2>/dev/null | grep -avxF "$tree" | LC_ALL=C sort; }
[ "$(q todo)" = "$tree/docs/notes/todo.md" ] || fail "query todo"
# Both names that are not UTF-8 are found, apart, and their paths name the files themselves.
[ "$(q bad | wc -l)" = "2" ] || fail "names that are not UTF-8: $(q bad | od -c | head)"
q bad | while IFS= read -r found; do [ -f "$found" ] || fail "no such file: $found"; done
diff <(q "docs/") <(found -path "*docs/*") || fail "full-path query"
[ "$(q xm)" = "$tree/项目" ] || fail "pinyin initials: $(q xm)"
[ "$(q jihua)" = "$tree/项目/计划.txt" ] || fail "full pinyin: $(q jihua)"
[ "$(q --filter 目录 note)" = "$tree/docs/notes" ] || fail "folder filter: $(q --filter 目录 note)"
[ "$(q --filter 目录 todo)" = "" ] || fail "folder filter lets a file through"
# Names may hold < > and double quotes; texts with them are searched like any other.
[ "$(q 'a<b>')" = "$tree/docs/$(printf 'say "a<b>"')" ] || fail "a text with < > is searched: $(q 'a<b>')"
[ "$(q '"a<')" = "$tree/docs/$(printf 'say "a<b>"')" ] || fail "a text with a quote is searched"
# Column order: by size, ascending and descending.
sorted() { "$harness" query --db "$db" --sort 文件大小 "$@" .txt 2>/dev/null | xargs -d '\n' -n1 basename | tr '\n' '|'; }
[ "$(sorted)" = "readme.txt|name with spaces.txt|计划.txt|" ] || fail "sorted query: $(sorted)"
[ "$(sorted --descending)" = "计划.txt|name with spaces.txt|readme.txt|" ] || fail "descending: $(sorted --descending)"

# watch: changes made while the file-change manager runs show in the dump that follows. The run
# lasts a few seconds after the changes, ample for the watcher to deliver them.
mkfifo "$work/input"
"$harness" watch "$tree" --db "$db" --seconds 6 < "$work/input" > "$work/watch.out" \
    2> "$work/watch.err" &
watcher=$!
exec 3> "$work/input"  # standard input stays open: the run ends by time
for _ in $(seq 300); do grep -q '^watching' "$work/watch.err" && break; sleep 0.1; done
grep -q '^watching' "$work/watch.err" || fail "watch did not start: $(cat "$work/watch.err")"
printf 'new' > "$tree/docs/added.txt"
printf 'c' > "$tree/docs/$(printf 'new\xc3')"
rm "$tree/docs/readme.txt"
mv "$tree/empty" "$tree/emptied"
wait "$watcher" || fail "watch failed: $(cat "$work/watch.err")"
exec 3>&-
diff <(cut -f1 "$work/watch.out" | LC_ALL=C sort) <(found) || fail "watched table differs from the tree"

# A database held by another load is waited for, not taken for damage.
flock "$db" sleep 1 &
holder=$!
for _ in $(seq 50); do flock -n "$db" true 2>/dev/null || break; sleep 0.02; done
[ "$("$harness" load --db "$db" 2>/dev/null)" = "$(find "$tree" -xdev -printf . | wc -c)" ] || fail "load of a held database"
wait "$holder"

# Bad input: an error and a non-zero status, never a crash, and the file is left as it was.
printf 'not a database' > "$work/bad.db"
for command in load dump "query x"; do
    # shellcheck disable=SC2086
    if "$harness" $command --db "$work/bad.db" > /dev/null 2>&1; then fail "$command: a damaged file loaded"; fi
    [ "$(cat "$work/bad.db")" = "not a database" ] || fail "$command wrote over a damaged file"
done
if "$harness" load --db "$work/none.db" 2>/dev/null; then fail "a missing file loaded"; fi
[ ! -e "$work/none.db" ] || fail "load made a missing database"
if "$harness" query --db "$db" --switches 12 x 2>/dev/null; then fail "bad switches accepted"; fi
if "$harness" watch "$tree" --db "$db" --seconds 0 2>/dev/null; then fail "watch without time accepted"; fi
if "$harness" watch "$work/missing" --db "$db" --seconds 1 > /dev/null 2>&1; then
    fail "watch of a missing folder accepted"
fi
if "$harness" frobnicate --db "$db" 2>/dev/null; then fail "unknown command accepted"; fi
echo "harness smoke test passed"
