# Shared steps of the end-to-end tests, sourced by them: the real program on a virtual display of
# its own with a window manager and its tray, a home folder of its own and a fixture tree as its
# index. After sourcing, `work` holds the program folder (prog/), home/, run/ and tree/.
#   source end_to_end_support.sh NAME PROGRAM
e2e_name="$1"
program_built="$2"
for tool in Xvfb icewm xdotool xclip xwininfo xprop display iconv; do
    command -v "$tool" >/dev/null || { echo "$e2e_name: $tool is missing (scripts/deps.sh)"; exit 1; }
done

work="$(mktemp -d /tmp/tolvane-e2e-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP
fail() {
    echo "$e2e_name: $*" >&2
    [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
    [ -f "$work/messages.log" ] && sed 's/^/  message: /' "$work/messages.log" >&2
    [ -f "$work/icewm.log" ] && sed "s/^/  icewm: /" "$work/icewm.log" >&2
    [ -f "$work/xvfb.log" ] && sed "s/^/  xvfb: /" "$work/xvfb.log" >&2
    exit 1
}
# Polls a command until it succeeds; fails the test after $1 seconds.
wait_for() {
    local seconds="$1" what="$2"
    shift 2
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

# The program folder: the program, its UI files, an empty Config.
mkdir -p "$work/prog/Config" "$work/home" "$work/run" "$work/tree"
chmod 700 "$work/run"
ln "$program_built" "$work/prog/Tolvane" 2>/dev/null || cp "$program_built" "$work/prog/Tolvane"
cp -r "$(dirname "$program_built")/UI" "$work/prog/UI"
# The plug-ins stay loaded until the process ends (their threads may run their code): a build that
# checks for leaks returns from main and runs exit(), whose leak check then counts the resource
# registration Qt's list no longer holds once its own static objects went before the plug-ins'.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\nleak:QResource::registerResource\n' > "$work/lsan.supp"

# A display of our own, so that nothing else on the test display is disturbed. The server picks
# a free number itself (-displayfd) and writes it out once it accepts clients, so that tests
# running at the same time never race for a number; -noreset keeps it from resetting (and
# refusing clients for a moment) whenever its last client leaves. e2e_start_display adds the
# window manager and its tray (e2e_start_panel, which sets `panel` to its process).
e2e_start_display_alone() {
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display.number" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 30 "the virtual display" grep -q "[0-9]" "$work/display.number"
    export DISPLAY=":$(head -n 1 "$work/display.number")"
    # The program runs on that X display, and keeps its files in the fixture's home folder.
    unset QT_QPA_PLATFORM XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
}
e2e_start_panel() {
    HOME="$work/home" icewm >>"$work/icewm.log" 2>&1 &
    panel=$!
    pids+=($panel)
    wait_for 30 "the window manager's tray" xwininfo -name SystemTray
}
e2e_start_display() {
    e2e_start_display_alone
    e2e_start_panel
}

# Starts the program on the fixture tree with the switches in the array `e2e_switches` (none
# unless set); extra environment assignments may be given ("NAME=value" ...). Sets `program`
# (its process).
e2e_switches=()
e2e_launch_program() {
    env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TOLVANE_TEST_INDEX_ROOTS="$work/tree" \
        LSAN_OPTIONS="suppressions=$work/lsan.supp" "$@" \
        "$work/prog/Tolvane" "${e2e_switches[@]}" >"$work/program.log" 2>&1 &
    program=$!
    pids+=($program)
}

# Waits until the search window is shown and sets `window`.
e2e_wait_for_window() {
    wait_for 60 "the search window" xdotool search --onlyvisible --name "Tolvane"
    window="$(xdotool search --onlyvisible --name "Tolvane" | head -1)"
}

# e2e_launch_program, then e2e_wait_for_window.
e2e_start_program() {
    e2e_launch_program "$@"
    e2e_wait_for_window
}

# The screen position of the middle of the window manager's tray, where our icon sits.
e2e_tray_center() {
    xwininfo -name SystemTray | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width/ {w=$2} /Height/ {h=$2} END {print x + int(w / 2), y + int(h / 2)}'
}

# Waits for the program to end (a minute at most) and sets `status`; fails when it does not end.
e2e_wait_for_end() {
    status=""
    for _ in $(seq 1 600); do
        if ! kill -0 "$program" 2>/dev/null; then
            wait "$program" && status=0 || status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "the program did not end ($1)"
}

# Waits for the program to end; fails unless it ended with status 0.
e2e_expect_clean_end() {
    e2e_wait_for_end "$1"
    [ "$status" = 0 ] || fail "the program ended with status $status ($1)"
}

# Types the query ($1) afresh into the search box of `window` and waits until the list drew the
# text $2 after that, as the program logs its drawn rows into `draw_log`
# (TOLVANE_TEST_DRAW_LOG).
search() {
    local before
    before=$(wc -l <"$draw_log")
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool mousemove --window "$window" 300 78 click 1  # into the search box
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "$1"
    drawn_since() { tail -n +$((before + 1)) "$draw_log" | grep -qxF "$1"; }
    wait_for 30 "the rows of the query $1" drawn_since "$2"
}

# A right click on our icon, then a wait until its menu shows (a window of the program's that
# the window manager does not frame, new since the click): keys typed before it would go
# elsewhere, and on a loaded machine no fixed pause is long enough.
e2e_open_tray_menu() {
    local before
    before=$(xdotool search --onlyvisible --class Tolvane 2>/dev/null | sort || true)
    xdotool mousemove $(e2e_tray_center) click 3
    tray_menu_shown() {
        local w
        for w in $(xdotool search --onlyvisible --class Tolvane 2>/dev/null); do
            grep -qx "$w" <<<"$before" && continue
            xwininfo -id "$w" | grep -q "Override Redirect State: yes" && return 0
        done
        return 1
    }
    wait_for 30 "the tray's menu" tray_menu_shown
}

# Quit through the tray: a right click on our icon opens its menu; the last item exits.
e2e_quit_through_tray() {
    e2e_open_tray_menu
    xdotool key Up Return
    e2e_expect_clean_end "after the tray's exit command"
}

# True when the database the program wrote holds the text (names are stored as UTF-16LE, at even
# or odd offsets).
e2e_database_holds() {
    local database="$work/home/.local/share/Tolvane/lunq_1.0.db" text="$work/database.txt"
    # iconv reports the bytes it had to skip with a failing status: only its output counts.
    iconv -f UTF-16LE -t UTF-8 -c <"$database" >"$text" 2>/dev/null || true
    tail -c +2 "$database" | iconv -f UTF-16LE -t UTF-8 -c >>"$text" 2>/dev/null || true
    grep -qaF -- "$1" "$text"
}
