#!/usr/bin/env bash
# Where the running program's memory is: starts build/.../bin/Tolvane on a display of its own
# over a database made by `tolvane-index synth` (bench/program_bench.sh makes and keeps them in
# DB_DIR), waits until it is idle and WAIT seconds more (default 2) without typing, then prints
#   - its threads by name (Qt's pool threads show as "Thread (pooled)"),
#   - the resident and anonymous totals,
#   - the anonymous memory by kind, in KiB and in bytes per record:
#       table     the table's blocks as a load leaves them: columns, slot bitmap and name area
#                 (mappings advised for or against huge pages; AnonHugePages beside it)
#       allocator mimalloc's segments (the mappings it places below 2^44): the index's lists
#                 (order, hash index, folder children, the list's ids), Qt's and the plug-ins'
#                 heap, every thread's heap
#       stacks    thread stacks (8 MiB mappings)
#       other     the rest (libraries' relocated data, small mappings)
#   - the anonymous mappings above 512 KiB, largest first,
# and ends it. With BASE=1 it does the same over a 5-record database first and prints each kind
# without that baseline, per record of the N-record one. The kinds go by mapping, not by owner:
# the lists of the index are inside "allocator" (their sizes: BytesUsed of each structure).
#
#   DB_DIR=/tmp/perf-dbs bench/program_memory_map.sh 491000     # needs DB_DIR/synth-491000.db
#   BASE=1 DB_DIR=/tmp/perf-dbs bench/program_memory_map.sh 5000000
#
# Environment: BUILD_DIR (default build/rel), DB_DIR (required), WAIT, BASE, ROWS (mappings
# listed, default 20).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/rel}"
records="${1:?record count}"
db_dir="${DB_DIR:?DB_DIR holds synth-N.db}"
db="$db_dir/synth-$records.db"
[ -f "$db" ] || { echo "missing $db (run bench/program_bench.sh $records with DB_DIR set)" >&2; exit 1; }

work="$(mktemp -d /tmp/tolvane-memory-map.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/xvfb.sh"
source "$root/bench/program_probe.sh"
start_xvfb /dev/null

# kinds SMAPS: "table allocator stacks other thp" anonymous KiB of each kind (thp: the table's
# AnonHugePages).
kinds() {
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / {
            split($1, r, "-")
            named = $6 != ""
            low = length(r[1]) < 12   # below 2^44: where mimalloc places its segments
            anon = 0; size = 0; huge = 0
            next
        }
        /^Size:/ { size = $2; next }
        /^Anonymous:/ { anon = $2; next }
        /^AnonHugePages:/ { huge = $2; next }
        /^VmFlags:/ {
            # (The C library marks thread stacks against huge pages too.)
            kind = "other"
            if (!named && !low && size == 8192) kind = "stacks"
            else if (!named && ($0 ~ / hg/ || $0 ~ / nh/)) kind = "table"
            else if (!named && low) kind = "allocator"
            total[kind] += anon
            if (kind == "table") thp += huge
        }
        END { printf "%d %d %d %d %d\n", total["table"], total["allocator"], total["stacks"], total["other"], thp }
    ' "$1"
}

# measure N: starts the program over synth-N.db, waits, and leaves its smaps in work/smaps-N,
# its threads in work/threads-N and its totals in work/totals-N.
measure() {
    local n=$1
    make_home "$work/home-$n" "$db_dir/synth-$n.db"
    start_in_home "$work/home-$n" "$work/program-$n.log" "$build/bin/Tolvane"
    # Idle for a second (as program_bench.sh waits for it), then WAIT seconds more.
    local last now idle=0
    sleep 0.2
    last=$(busy_mark "$app_pid")
    while [ $idle -lt 10 ]; do
        sleep 0.1
        kill -0 "$app_pid" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
        now=$(busy_mark "$app_pid")
        if idle_between "$last" "$now"; then idle=$((idle + 1)); else idle=0; fi
        last=$now
    done
    sleep "${WAIT:-2}"
    cp "/proc/$app_pid/smaps" "$work/smaps-$n"
    cat /proc/"$app_pid"/task/*/comm | sort | uniq -c | awk '{c = $1; $1 = ""; printf "%s x%d;", $0, c}' \
        > "$work/threads-$n"
    grep -E '^(Rss|Anonymous):' "/proc/$app_pid/smaps_rollup" | tr -s ' ' | tr '\n' ' ' > "$work/totals-$n"
}

if [ "${BASE:-0}" = 1 ]; then
    [ -f "$db_dir/synth-5.db" ] || { echo "missing $db_dir/synth-5.db (the baseline)" >&2; exit 1; }
    measure 5
    stop_program
fi
measure "$records"
echo "  threads:$(cat "$work/threads-$records")"
echo "  $(cat "$work/totals-$records")"
read -r table alloc stacks other thp < <(kinds "$work/smaps-$records")
base=(0 0 0 0)
if [ "${BASE:-0}" = 1 ]; then
    read -r b1 b2 b3 b4 _ < <(kinds "$work/smaps-5")
    base=("$b1" "$b2" "$b3" "$b4")
    echo "  anonymous KiB by kind (without the 5-record baseline; bytes per record):"
else
    echo "  anonymous KiB by kind (bytes per record):"
fi
awk -v n="$records" -v t="$table" -v a="$alloc" -v s="$stacks" -v o="$other" -v h="$thp" \
    -v bt="${base[0]}" -v ba="${base[1]}" -v bs="${base[2]}" -v bo="${base[3]}" 'BEGIN {
    printf "    table %d (%.1f B; huge pages %d KiB), allocator %d (%.1f B), stacks %d (%.1f B), other %d (%.1f B); sum %.1f B\n",
        t - bt, (t - bt) * 1024 / n, h, a - ba, (a - ba) * 1024 / n, s - bs, (s - bs) * 1024 / n,
        o - bo, (o - bo) * 1024 / n, (t + a + s + o - bt - ba - bs - bo) * 1024 / n }'
echo "  anonymous KiB, mapping:"
awk '/^[0-9a-f]+-[0-9a-f]+ / {m = $1 " " $6} /^Anonymous:/ {if ($2 > 512) print "     ", $2, m}' \
    "$work/smaps-$records" | sort -k1,1 -rn | head -"${ROWS:-20}"
