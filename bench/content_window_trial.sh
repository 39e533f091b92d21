#!/usr/bin/env bash
# The content-search window while it searches a file whose every line matches: how long its event
# loop takes to answer (tolvane-ping, a _NET_WM_PING every 20 ms, as a window manager tells a
# frozen window) and how long 停止 takes to the final message, under a private Xvfb display with
# icewm. The window is tolvane-content-window (the plug-in's window over one file, with the
# program's matcher); the query is typed and 开始/停止 clicked through xdotool.
#
#   bench/content_window_trial.sh
#
# Environment: BUILD_DIR (default build/release-bench, built when the tools are missing), MB (the
# file's size, default 200), TRIALS (default 3), STOP_AFTER (seconds of pinging before 停止,
# default 1; the search of the whole file takes a few seconds), DISPLAY_NUMBER (a display to use
# instead of a free one in :150-:199). Needs Xvfb, icewm and xdotool (scripts/deps.sh). Prints per trial the ping figures
# ("max M p99 P median D pings N", milliseconds) and the stop's ("stop-to-message MS", from the
# press as the window's loop took it), and the load average beside them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mb="${MB:-200}"
trials="${TRIALS:-3}"
stop_after="${STOP_AFTER:-1}"
work_name=tolvane_window_trial
source "$root/bench/content_window_setup.sh"

# Log lines of about 95 bytes, every one holding the word.
awk -v bytes=$(( mb << 20 )) 'BEGIN {
    n = int(bytes / 95)
    for (i = 1; i <= n; ++i)
        printf "2026-12-13 06:%02d:%02d [info] task %07d diskfull on /srv/data/f_%06d.txt, %05d bytes checked\n", i % 60, i % 59, i, i % 100003, i % 99991
}' > "$work/every_line.txt"
cat "$work/every_line.txt" > /dev/null  # in the page cache before the first trial

for trial in $(seq "$trials"); do
    log="$work/window.log"
    "$build/bench/tolvane-content-window" "$layout" "$work/every_line.txt" > "$log" 2>&1 &
    window_pid=$!
    pids+=("$window_pid")
    for _ in $(seq 300); do grep -q '^stop ' "$log" && break; sleep 0.1; done
    window=$(awk '/^window /{print $2}' "$log")
    read -r _ sx sy < <(grep '^stop ' "$log")
    xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
    xdotool type --delay 20 diskfull
    xdotool key Return
    "$build/bench/tolvane-ping" "$window" "$stop_after" > "$work/ping.txt" || true
    xdotool mousemove --window "$window" "$sx" "$sy" click 1
    wait "$window_pid" || true
    printf 'trial %s (load %s): pings %s; %s; %s\n' "$trial" \
        "$(cut -d' ' -f1-3 /proc/loadavg)" "$(tail -n 1 "$work/ping.txt")" \
        "$(grep '^stop-to-message' "$log" || echo 'no stop-to-message')" \
        "$(grep '^message' "$log" | head -n 1)"
done
