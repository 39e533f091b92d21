#!/usr/bin/env bash
# The content-search window over many small files, against grep -c -r over the same files, side
# by side in one run: the time from Return in the query box to the final message, how long the
# window's event loop takes to answer meanwhile (tolvane-ping, a _NET_WM_PING every 20 ms), the
# window's memory (resident set, sampled every 0.2 s) and the processor time of its UI thread
# against the rest of the process. Under a private Xvfb display with icewm; the window is
# tolvane-content-window over the list of files, with the program's matcher.
#
#   bench/content_many_trial.sh
#
# Environment: BUILD_DIR (default build/release-bench, built when the tools are missing), FILES
# (default 100000 files of 30 bytes), EVERY (one file in EVERY holds the word, default 100), TRIALS (default 3), DISPLAY_NUMBER
# (a display number to use instead of a free one in :150-:199). Needs Xvfb, icewm and xdotool.
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${FILES:-100000}"
trials="${TRIALS:-3}"
every="${EVERY:-100}"
work_name=tolvane_many_trial
source "$root/bench/content_window_setup.sh"

# Files of 30 bytes in folders of 1,000; every EVERY-th holds the word.
mkdir -p "$work/files"
awk -v n="$files" -v every="$every" -v dir="$work/files" 'BEGIN {
    for (i = 0; i < n; ++i) {
        if (i % 1000 == 0) { folder = sprintf("%s/d%04d", dir, i / 1000); system("mkdir -p " folder) }
        path = sprintf("%s/f%06d.txt", folder, i)
        printf "%-29s\n", (i % every == every - 1 ? sprintf("entry %06d diskfull", i) : sprintf("entry %06d ok", i)) > path
        close(path)
        print path > (dir "/../list")
    }
}'
find "$work/files" -type f -exec cat {} + > /dev/null  # in the page cache

# The peer: grep over the same files, the median of three.
peer=()
for _ in 1 2 3; do
    start=$(date +%s%N)
    grep -c -r diskfull "$work/files" > "$work/grep.out"
    peer+=($(( ($(date +%s%N) - start) / 1000000 )))
done
grep_ms=$(printf '%s\n' "${peer[@]}" | sort -n | sed -n 2p)
grep_hits=$(awk -F: '{ s += $NF } END { print s }' "$work/grep.out")

ticks=$(getconf CLK_TCK)
for trial in $(seq "$trials"); do
    log="$work/window.log"
    "$build/bench/tolvane-content-window" "$layout" --list "$work/list" > "$log" 2>&1 &
    window_pid=$!
    pids+=("$window_pid")
    for _ in $(seq 600); do grep -q '^stop ' "$log" && break; sleep 0.1; done
    window=$(awk '/^window /{print $2}' "$log")
    xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
    xdotool type --delay 20 diskfull
    rss_before=$(awk '/^VmRSS/{print $2}' "/proc/$window_pid/status")
    ui_before=$(awk '{print $14 + $15}' "/proc/$window_pid/task/$window_pid/stat")
    all_before=$(awk '{print $14 + $15}' "/proc/$window_pid/stat")
    xdotool key Return
    stdbuf -oL "$build/bench/tolvane-ping" "$window" 600 > "$work/ping.txt" 2> /dev/null &
    ping_pid=$!
    rss_max=$rss_before
    ui_after=$ui_before
    all_after=$all_before
    : > "$work/rss.txt"
    while kill -0 "$window_pid" 2> /dev/null && ! grep -q '^search-to-message' "$log"; do
        rss=$(awk '/^VmRSS/{print $2}' "/proc/$window_pid/status" 2> /dev/null || echo 0)
        echo "$rss" >> "$work/rss.txt"
        [ "$rss" -gt "$rss_max" ] && rss_max=$rss
        ui_after=$(awk '{print $14 + $15}' "/proc/$window_pid/task/$window_pid/stat" 2> /dev/null ||
                   echo "$ui_after")
        all_after=$(awk '{print $14 + $15}' "/proc/$window_pid/stat" 2> /dev/null || echo "$all_after")
        sleep 0.2
    done
    kill "$ping_pid" 2> /dev/null || true
    wait "$window_pid" || true
    pings=$(awk 'NF == 2 { print $2 }' "$work/ping.txt" | sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "none"; exit }
        p = int(0.99 * NR) + 1; if (p > NR) p = NR
        printf "max %.1f p99 %.1f median %.1f pings %d", v[NR], v[p], v[int(NR / 2) + 1], NR
    }')
    printf 'trial %s (load %s): window %s ms, grep -c -r %s ms (%s hits); pings %s; rss %s -> max %s MB; cpu ui %s s, other threads %s s; %s\n' \
        "$trial" "$(cut -d' ' -f1-3 /proc/loadavg)" \
        "$(awk '/^search-to-message/{print $2}' "$log")" "$grep_ms" "$grep_hits" "$pings" \
        "$(( rss_before / 1024 ))" "$(( rss_max / 1024 ))" \
        "$(awk -v t="$(( ui_after - ui_before ))" -v k="$ticks" 'BEGIN{printf "%.2f", t / k}')" \
        "$(awk -v t="$(( (all_after - all_before) - (ui_after - ui_before) ))" -v k="$ticks" 'BEGIN{printf "%.2f", t / k}')" \
        "$(grep '^message' "$log" | head -n 1)"
done
