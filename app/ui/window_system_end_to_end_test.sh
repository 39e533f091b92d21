#!/usr/bin/env bash
# End to end, a start with no window system to open (no display named, no server there, a server
# that refuses the program, a name that is no display's, a Qt platform that cannot start) ends at
# once with status 5 and a line saying which display and why: no abort, no core dump, no file
# written. What an auto-start entry meets when it runs before the X server accepts connections.
#   window_system_end_to_end_test.sh PROGRAM
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" window_system_end_to_end_test "$1"

# A server that admits only the holders of its cookie (-auth; the server takes every cookie of its
# file, whatever display the entry names), and the program given none (XAUTHORITY names no file).
touch "$work/cookies"
xauth -q -f "$work/cookies" add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb -displayfd 3 -noreset -auth "$work/cookies" -screen 0 640x480x24 -nolisten tcp \
    3>"$work/refusing.number" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 30 "the refusing display" grep -q "[0-9]" "$work/refusing.number"
refusing=":$(head -n 1 "$work/refusing.number")"
# A display number no server listens on.
absent=""
for n in $(seq 240 299); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && ! grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix; then
        absent=":$n"
        break
    fi
done
[ -n "$absent" ] || fail "no free display number"

# The environment of each case ("-" unsets), then what the line on the error output says.
cases=(
    "DISPLAY=- WAYLAND_DISPLAY=- QT_QPA_PLATFORM=-|neither DISPLAY nor WAYLAND_DISPLAY is set"
    "DISPLAY=$absent|could not open the X display \"$absent\": no X server listens on"
    "DISPLAY=$refusing|could not open the X display \"$refusing\": the X server refused the connection"
    "DISPLAY=localhost$refusing|no X server answers at localhost on TCP port"
    "DISPLAY=no-display|could not open the X display \"no-display\": the name is not an X display's"
    "DISPLAY=$refusing QT_QPA_PLATFORM=xcb|the X server refused the connection"
    "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=tolvane-no-such-compositor|the window system could not be opened (Qt's platform \"wayland\")"
    "QT_QPA_PLATFORM=no-such-platform|the window system could not be opened (Qt's platform \"no-such-platform\")"
)
for case in "${cases[@]}"; do
    settings="${case%%|*}"
    expected="${case#*|}"
    unsets=(-u QT_QPA_PLATFORM)
    assignments=(XAUTHORITY="$work/no-such-file" HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
                 TOLVANE_TEST_INDEX_ROOTS="$work/tree")
    for setting in $settings; do
        if [ "${setting#*=}" = "-" ]; then
            unsets+=(-u "${setting%%=*}")
        else
            assignments+=("$setting")
        fi
    done
    environment=(env "${unsets[@]}" "${assignments[@]}")
    status=0
    "${environment[@]}" "$work/prog/Tolvane" >"$work/program.log" 2>&1 || status=$?
    [ "$status" = 5 ] || fail "status $status, not 5, with $settings"
    grep -qF -- "$expected" "$work/program.log" || fail "no \"$expected\" with $settings"
    grep -q "Aborted\|core dumped" "$work/program.log" && fail "an abort with $settings"
done
[ -z "$(ls -A "$work/home")" ] || fail "a start that did not open a display wrote files: $(ls -A "$work/home")"
echo "window_system_end_to_end_test: passed"
