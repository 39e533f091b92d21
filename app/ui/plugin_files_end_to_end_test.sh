#!/usr/bin/env bash
# End to end, damaged and hostile plug-in files never take the program down unnamed: copies of
# a real plug-in cut short and a file that is no library are skipped and named while the whole
# plug-ins load; a plug-in that crashes while it loads is named before the process ends; one
# whose load never returns does not keep one SIGTERM from ending the program, saved; one that
# calls exit() while it loads is named; one whose thread still runs at the end does not crash it;
# the display lost while a load never returns ends the program.
#   plugin_files_end_to_end_test.sh PROGRAM HOSTILE_PLUGIN_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/end_to_end_support.sh" plugin_files_end_to_end_test "$1"
hostile="$2"
plugins="$(dirname "$1")/Plugins"

touch "$work/tree/a.txt"
e2e_start_display
plugin_folder() {
    rm -rf "$work/prog/Plugins"
    mkdir -m 755 "$work/prog/Plugins"
}
log_holds() { grep -qF -- "$1" "$work/program.log"; }

# Damaged files beside the whole plug-ins: the window comes, each damaged file is named.
plugin_folder
cp "$plugins"/*.so "$work/prog/Plugins/"
whole=$(ls "$plugins"/*.so | head -1)
for size in 4096 300000; do
    head -c "$size" "$whole" >"$work/prog/Plugins/cut_$size.so"
done
echo "no library" >"$work/prog/Plugins/text.so"
chmod 644 "$work/prog/Plugins"/*.so
e2e_start_program
for file in cut_4096.so cut_300000.so; do
    wait_for 30 "$file named" log_holds "Plugins/$file: 文件不完整或已损坏"
done
wait_for 30 "text.so named" log_holds "Plugins/text.so: 不是ELF库"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM with damaged plug-in files"

# A plug-in that crashes while it loads is named; the process still ends by the crash.
plugin_folder
cp "$hostile/crash.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/crash.so"
e2e_launch_program
wait_for 60 "the crash" bash -c "! kill -0 $program"
wait "$program" && status=0 || status=$?
[ "$status" != 0 ] || fail "the crashing plug-in did not end the program"
log_holds "SIGSEGV while loading the plug-in $work/prog/Plugins/crash.so" ||
    fail "the crashing plug-in was not named"

# A plug-in whose load never returns: one SIGTERM ends the program all the same.
plugin_folder
cp "$hostile/hang.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/hang.so"
e2e_launch_program
wait_for 60 "the plug-in's load" log_holds "hostile fixture: never returning"
kill -TERM "$program"
e2e_expect_clean_end "on one SIGTERM while a plug-in's load never returned"
log_holds "the end waited too long for the window's loop to end" ||
    fail "the end did not say what it waited for"

# A plug-in that calls exit() while it loads (in GetPlugInfo, inside the loader as its library
# loads, or on a thread of its own):
# named, and the program ends in order (the index saved, or left as it was last saved) with
# status 1, never hanging on the way.
for kind in exit exit_load exit_thread; do
    plugin_folder
    cp "$hostile/$kind.so" "$work/prog/Plugins/"
    chmod 644 "$work/prog/Plugins/$kind.so"
    e2e_launch_program
    wait_for 60 "the end by $kind.so" bash -c "! kill -0 $program"
    wait "$program" && status=0 || status=$?
    [ "$status" = 1 ] || fail "the end by $kind.so had status $status, not 1"
    log_holds "a plug-in ended the process while loading: $work/prog/Plugins/$kind.so" ||
        fail "$kind.so was not named"
done

# A plug-in whose thread runs its code until the process ends: the end leaves its code mapped.
plugin_folder
cp "$hostile/thread.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/thread.so"
e2e_start_program
wait_for 30 "the plug-in's thread" log_holds "hostile fixture: my thread runs"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM while a plug-in's thread ran"

# A plug-in that forks on the UI thread: the helper child whose exec fails ends with its own
# status (127, not the program's end), the middle click still calls the hidden window up, the
# child that sleeps on holds none of the program's locks (the next start runs) and ends on
# SIGTERM. (The children's exit is the C library's, whose leak check would count the program.)
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
plugin_folder
cp "$hostile/fork.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/fork.so"
e2e_switches=(-zqd=1)
e2e_launch_program ASAN_OPTIONS=detect_leaks=0
wait_for 60 "the helper's end" log_holds "hostile fixture: the helper ended"
log_holds "hostile fixture: the helper ended with status 127" ||
    fail "the helper child's exit(127) was not its own: $(grep -F 'helper ended' "$work/program.log")"
child=$(sed -n 's/^hostile fixture: my child \([0-9]*\) sleeps$/\1/p' "$work/program.log")
[ -n "$child" ] || fail "the sleeping child was not named"
pids+=("$child")
sleep 1
xdotool mousemove 400 300 click 2
wait_for 30 "the window on a middle click" xdotool search --onlyvisible --name "Tolvane"
kill -TERM "$program"
e2e_expect_clean_end "on SIGTERM after a plug-in forked"
! log_holds "exit() was called" || fail "a child's exit() ran the program's end"
gone "$child" && fail "the sleeping child did not outlive the program"
e2e_switches=()
plugin_folder
e2e_start_program
kill -TERM "$program"
e2e_expect_clean_end "on the start after a plug-in's child outlived the program"
kill -TERM "$child"
wait_for 10 "the child's end on SIGTERM" gone "$child"

# A fatal signal in a plug-in's thread while the program runs names the plug-in's file: in its
# code, or in code it called (abort()).
for kind in "abort_thread SIGABRT called from" "segv_thread SIGSEGV in"; do
    read -r name signal where <<<"$kind"
    plugin_folder
    cp "$hostile/$name.so" "$work/prog/Plugins/"
    chmod 644 "$work/prog/Plugins/$name.so"
    e2e_launch_program
    wait_for 60 "the end by $name.so" bash -c "! kill -0 $program"
    wait "$program" && status=0 || status=$?
    [ "$status" != 0 ] || fail "the $signal in $name.so did not end the program"
    log_holds "Tolvane: $signal ($where the plug-in $work/prog/Plugins/$name.so)" ||
        fail "the $signal in $name.so was not named: $(grep -F Tolvane: "$work/program.log")"
done

# quick_exit() from a plug-in's thread gets the program's ordered end: saved, status 0.
plugin_folder
cp "$hostile/quick_exit_thread.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/quick_exit_thread.so"
e2e_launch_program
e2e_expect_clean_end "on quick_exit() in a plug-in's thread"
log_holds "the index's threads stop and the index is saved" ||
    fail "quick_exit() did not end the program in order"

# The display goes while a plug-in's load never returns: the UI thread never comes back to its
# loop, and the helpers' own connections end only the helpers; the loss ends the program all the
# same, in order, with the index saved. (Last: the display is gone.)
plugin_folder
cp "$hostile/hang.so" "$work/prog/Plugins/"
chmod 644 "$work/prog/Plugins/hang.so"
e2e_launch_program
wait_for 60 "the plug-in's load" log_holds "hostile fixture: never returning"
for pid in "${pids[@]}"; do
    [ "$pid" = "$program" ] || kill "$pid" 2>/dev/null || true
done
e2e_expect_clean_end "after the display went while a plug-in's load never returned"
echo "plugin_files_end_to_end_test: passed"
