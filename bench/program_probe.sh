# Sourced by the bench scripts that run the program and read its state from /proc.
#
# status_kb PID FIELD: a whole-process figure of /proc/PID/status (VmRSS, VmHWM, RssAnon), in KiB.
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
# busy_mark PID: the main thread's processor time (ticks) and the resident size (KiB), what moves
# while the program loads or builds. Other threads are left out: as root the file-change
# manager's thread hears every change of the machine, and the main thread refreshes the list for
# some of them, so a tick now and then still counts as idle.
busy_mark() { echo "$(awk '{print $14 + $15}' "/proc/$1/task/$1/stat") $(status_kb "$1" VmRSS)"; }
# idle_between MARK1 MARK2: true when the main thread was at most 2 ticks busy between two marks
# a tenth of a second apart and the resident size moved by at most 256 KiB.
idle_between() {
    awk -v a="$1" -v b="$2" 'BEGIN {split(a, x, " "); split(b, y, " ");
        exit !(y[1] - x[1] <= 2 && y[2] - x[2] <= 256 && x[2] - y[2] <= 256)}'
}
# stop_program: ends the program started as app_pid and waits for it.
stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
# make_home HOME [DATABASE]: a fresh home for the program (its data, config and runtime folders),
# with DATABASE, when given, as its index.
make_home() {
    rm -rf "$1"
    mkdir -p "$1/data/Tolvane" "$1/config" "$1/runtime"
    chmod 700 "$1/runtime"
    [ -z "${2:-}" ] || cp "$2" "$1/data/Tolvane/lunq_1.0.db"
}
# start_in_home HOME LOG COMMAND...: starts COMMAND (the program, or a wrapper of it) in the
# background with its XDG folders in HOME and its output in LOG; sets app_pid.
start_in_home() {
    local home=$1 log=$2
    shift 2
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime" "$@" > "$log" 2>&1 &
    app_pid=$!
}
# show_map PID [ROWS]: the program's thread count, resident and anonymous totals, and its
# largest anonymous mappings (ROWS of them, default 12).
show_map() {
    echo "    threads $(ls "/proc/$1/task" | wc -l);" \
         "$(grep -E '^(Rss|Anonymous):' "/proc/$1/smaps_rollup" | tr -s ' ' | tr '\n' ' ')"
    echo "    anonymous KiB, mapping:"
    awk '/^[0-9a-f]+-[0-9a-f]+ / {m = $1 " " $6} /^Anonymous:/ {if ($2 > 512) print "     ", $2, m}' \
        "/proc/$1/smaps" | sort -k1,1 -rn | head -"${2:-12}"
}
