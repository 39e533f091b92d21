#!/usr/bin/env bash
# Runs a benchmark with busy loops beside it, for the "loaded machine" figures: a machine whose
# processors are all taken by other work, made the same way on every run.
# Usage: bench/under_load.sh COMMAND [ARG...]
# Environment: BUSY (number of busy loops, default the number of processors).
# Prints the load average before and after the command; the command's status is the script's.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
busy="${BUSY:-$(nproc)}"
busy_pids=()
stop_busy() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_busy EXIT
for _ in $(seq "$busy"); do (while :; do :; done) & busy_pids+=($!); done
sleep 5  # let the load average climb a little
echo "under load: $busy busy loops on $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$@" || status=$?
echo "under load: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
