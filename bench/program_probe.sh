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
