#!/usr/bin/env bash
# End to end, as a user: the real program on its own virtual display with a window manager and
# its tray, a home folder of its own and a fixture tree as its index. Types a query into the
# search box, copies the found row with Ctrl+C and reads the clipboard, then quits through the
# tray menu's exit command and checks the database it wrote.
#   end_to_end_test.sh PROGRAM
set -euo pipefail
program_built="$1"
for tool in Xvfb icewm xdotool xclip xwininfo xprop display iconv; do
    command -v "$tool" >/dev/null || { echo "end_to_end_test: $tool is missing (scripts/deps.sh)"; exit 1; }
done

work="$(mktemp -d /tmp/tolvane-e2e-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP
fail() {
    echo "end_to_end_test: $*" >&2
    [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
    [ -f "$work/messages.log" ] && sed 's/^/  message: /' "$work/messages.log" >&2
    [ -f "$work/icewm.log" ] && sed "s/^/  icewm: /" "$work/icewm.log" >&2
    [ -f "$work/xvfb.log" ] && sed "s/^/  xvfb: /" "$work/xvfb.log" >&2
    exit 1
}
# Polls a command until it succeeds; fails the test after $1 seconds.
wait_for() {
    local seconds="$1" what="$2"
    shift 2
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

# The program folder: the program, its UI files, an empty Config.
mkdir -p "$work/prog/Config" "$work/home" "$work/run" "$work/tree/docs" "$work/tree/other"
chmod 700 "$work/run"
ln "$program_built" "$work/prog/Tolvane" 2>/dev/null || cp "$program_built" "$work/prog/Tolvane"
cp -r "$(dirname "$program_built")/UI" "$work/prog/UI"
unique="e2e_$(date +%s)_$$_report.txt"
touch "$work/tree/docs/$unique" "$work/tree/other/decoy.txt" "$work/tree/readme.md"
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' > "$work/lsan.supp"

# A display of our own, so that nothing else on the test display is disturbed. A number another
# server holds makes our server end at once ("already active"): then the next one is tried.
display=""
for n in $(seq 140 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    server=$!
    for _ in $(seq 1 100); do
        kill -0 "$server" 2>/dev/null || break
        xdpyinfo -display ":$n" >/dev/null 2>&1 && { display=":$n"; break; }
        sleep 0.1
    done
    if [ -n "$display" ]; then
        pids+=($server)
        break
    fi
    kill "$server" 2>/dev/null || true
done
[ -n "$display" ] || fail "no virtual display could be started"
export DISPLAY="$display"
# The program runs on that X display, and keeps its files in the fixture's home folder.
unset QT_QPA_PLATFORM XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
HOME="$work/home" icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
wait_for 30 "the window manager's tray" xwininfo -name SystemTray

HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    TOLVANE_TEST_INDEX_ROOTS="$work/tree" TOLVANE_TEST_MESSAGE_LOG="$work/messages.log" \
    LSAN_OPTIONS="suppressions=$work/lsan.supp" \
    "$work/prog/Tolvane" >"$work/program.log" 2>&1 &
program=$!
pids+=($program)

# The window comes up with the search box focused; the index is listed once it is built.
wait_for 60 "the search window" xdotool search --onlyvisible --name "Tolvane"
window="$(xdotool search --onlyvisible --name "Tolvane" | head -1)"
wait_for 60 "the index" test -f "$work/home/.local/share/Tolvane/lunq_1.0.db"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool type --delay 40 "${unique%.txt}"

# Into the list (its first row becomes the current one) and copy the row; the search runs
# while we type, so the copy is tried again until the row is there.
expected="$work/tree/docs/$unique"
copied=""
for _ in $(seq 1 100); do
    xdotool key Tab
    sleep 0.1
    xdotool key ctrl+c
    sleep 0.1
    copied="$(xclip -selection clipboard -o 2>/dev/null || true)"
    [ "$copied" = "$expected" ] && break
    xdotool key shift+Tab
done
[ "$copied" = "$expected" ] || fail "the list did not show the fixture (clipboard: '$copied')"

# Quit through the tray: a right click on our icon opens its menu; the last item exits.
tray="$(xwininfo -name SystemTray | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width/ {w=$2} /Height/ {h=$2} END {print x + int(w / 2), y + int(h / 2)}')"
xdotool mousemove $tray click 3
sleep 0.5
xdotool key Up Return

status=""
for _ in $(seq 1 600); do
    if ! kill -0 "$program" 2>/dev/null; then
        wait "$program" && status=0 || status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program did not end after the tray's exit command"
[ "$status" = 0 ] || fail "the program ended with status $status"
# Names are stored as UTF-16LE, at even or odd offsets.
database="$work/home/.local/share/Tolvane/lunq_1.0.db"
{ iconv -f UTF-16LE -t UTF-8 -c <"$database" 2>/dev/null; tail -c +2 "$database" | iconv -f UTF-16LE -t UTF-8 -c 2>/dev/null; } |
    grep -a "$unique" >/dev/null || fail "the database does not hold the fixture"
[ ! -s "$work/messages.log" ] || fail "unexpected message boxes"

# Started hidden (-zqd=1) the window waits in the tray; a double click on the icon shows it.
# Hiding on focus loss: no taskbar button, kept above while it has the focus, hidden when
# another program's window takes the focus. The session's end (SIGTERM) ends it in order.
printf '{"失去焦点隐藏窗口":true}' > "$work/prog/Config/设置.json"
HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    TOLVANE_TEST_INDEX_ROOTS="$work/tree" TOLVANE_TEST_MESSAGE_LOG="$work/messages.log" \
    LSAN_OPTIONS="suppressions=$work/lsan.supp" \
    "$work/prog/Tolvane" -zqd=1 >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
tray_icon() { xwininfo -children -name SystemTray | grep -q "1 child"; }
wait_for 60 "the tray icon" tray_icon
! xdotool search --onlyvisible --name "Tolvane" >/dev/null 2>&1 ||
    fail "-zqd=1 showed the window"
xdotool mousemove $tray click --repeat 2 --delay 80 1
wait_for 30 "the search window" xdotool search --onlyvisible --name "Tolvane"
window="$(xdotool search --onlyvisible --name "Tolvane" | head -1)"
has_states() { xprop -id "$window" _NET_WM_STATE | grep -q "_NET_WM_STATE_SKIP_TASKBAR.*_NET_WM_STATE_ABOVE\|_NET_WM_STATE_ABOVE.*_NET_WM_STATE_SKIP_TASKBAR"; }
wait_for 10 "the window's states (no taskbar button, above)" has_states
display -size 200x100 xc:white >/dev/null 2>&1 &
pids+=($!)
is_hidden() { ! xdotool search --onlyvisible --name "Tolvane" | grep -qx "$window"; }
wait_for 20 "the window to hide when another program took the focus" is_hidden
kill -TERM "$program"
status=""
for _ in $(seq 1 600); do
    if ! kill -0 "$program" 2>/dev/null; then
        wait "$program" && status=0 || status=$?
        break
    fi
    sleep 0.1
done
[ "$status" = 0 ] || fail "the program did not end in order on SIGTERM (status '$status')"
echo "end_to_end_test: passed"
