#!/usr/bin/env bash
# The program's memory while it starts over a saved database, for two builds side by side: each
# build's bin/Tolvane is started ROUNDS times in turn (A, B, A, B, ...) on a virtual display of its
# own, its /proc status read every 50 ms for SECONDS seconds; per start it prints the highest
# RssAnon seen and, at the end, VmHWM, VmRSS and RssAnon (KiB). Taking turns keeps a busy
# machine's load alike for both builds; compare medians.
#
#   bench/start_memory.sh BUILD_A BUILD_B DATABASE      # e.g. build/rel /tmp/base/build/rel db
#
# Environment: ROUNDS (default 3), SECONDS_PER_START (default 15). A database of N records is
# made by `tolvane-index synth --from /usr --records N --db FILE`.
set -euo pipefail

[ $# -eq 3 ] || { sed -n 2,11p "$0" >&2; exit 2; }
builds=("$1" "$2")
database="$3"
rounds="${ROUNDS:-3}"
seconds="${SECONDS_PER_START:-15}"
for b in "${builds[@]}"; do
    [ -x "$b/bin/Tolvane" ] || { echo "missing $b/bin/Tolvane" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tolvane-start-memory.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/program_probe.sh"
start_xvfb "$work/xvfb.log"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
for round in $(seq "$rounds"); do
    for build in "${builds[@]}"; do
        make_home "$work/home" "$database"
        start_in_home "$work/home" "$work/program.log" "$build/bin/Tolvane"
        peak=0
        end=$(( $(date +%s) + seconds ))
        while [ "$(date +%s)" -lt "$end" ]; do
            sleep 0.05
            anon=$(status_kb "$app_pid" RssAnon 2>/dev/null || true)
            [ -n "$anon" ] && [ "$anon" -gt "$peak" ] && peak=$anon
        done
        echo "round $round $build: peak RssAnon $peak; VmHWM $(status_kb "$app_pid" VmHWM)" \
             "VmRSS $(status_kb "$app_pid" VmRSS) RssAnon $(status_kb "$app_pid" RssAnon)"
        stop_program
    done
done
