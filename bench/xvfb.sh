# Sourced by the bench scripts that need a display of their own.
#
# start_xvfb [LOG] [SCREEN]: starts Xvfb on a free display number in :150-:199 (the screen
# 1280x1024x24 unless given, its output to LOG or /dev/null), waits until it takes connections,
# sets xvfb_pid and exports DISPLAY. Ends the script when no number is free.
#
# The display is ours only once the server's lock names our Xvfb: another script may take the
# same number between the look at the lock files and the start, and then our server ends at once
# while the socket of the other one is there. A program started on that other display would end
# with it, at whatever moment that script takes its server down.
start_xvfb() {
    local log="${1:-/dev/null}" screen="${2:-1280x1024x24}" n="" owner
    for _ in $(seq 50); do
        n=$(( 150 + RANDOM % 50 ))
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
        Xvfb ":$n" -screen 0 "$screen" -nolisten tcp > "$log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            owner=$({ tr -d ' \n' < "/tmp/.X$n-lock"; } 2>/dev/null || true)
            if [ "$owner" = "$xvfb_pid" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    done
    echo "no free display in :150-:199" >&2
    exit 1
}
