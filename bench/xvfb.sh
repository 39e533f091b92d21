# Sourced by the bench scripts that need a display of their own.
#
# start_xvfb [LOG] [SCREEN]: starts Xvfb on a free display number in :150-:199 (the screen
# 1280x1024x24 unless given, its output to LOG or /dev/null), waits until it takes connections,
# sets xvfb_pid and exports DISPLAY. Ends the script when no number is free.
start_xvfb() {
    local log="${1:-/dev/null}" screen="${2:-1280x1024x24}" n=""
    for _ in $(seq 50); do
        n=$(( 150 + RANDOM % 50 ))
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
        n=""
    done
    [ -n "$n" ] || { echo "no free display in :150-:199" >&2; exit 1; }
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp > "$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
}
