# Sourced by the content-search window trials (not run): builds tolvane-content-window and
# tolvane-ping as Release when they are missing, makes a work folder removed at the end (kept
# with KEEP set), and starts a private Xvfb display with icewm: on DISPLAY_NUMBER when set, else
# on a free one (bench/xvfb.sh). Expects `root` and `work_name`; reads BUILD_DIR; sets `build`,
# `layout`, `work` and `pids` (the processes ended at the end; a trial adds its own).
build="${BUILD_DIR:-$root/build/release-bench}"
if [ ! -x "$build/bench/tolvane-content-window" ] || [ ! -x "$build/bench/tolvane-ping" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
        > /dev/null
    cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
        --target tolvane-content-window tolvane-ping tolvane_contentscan_layout > /dev/null
fi
layout="$build/bin/UI/搜寻文件内容.xml"

work="$(mktemp -d "/tmp/$work_name.XXXXXX")"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${DISPLAY_NUMBER:-}" ]; then
    Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x900x24 -nolisten tcp > /dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$DISPLAY_NUMBER"
else
    source "$root/bench/xvfb.sh"
    start_xvfb /dev/null 1280x900x24
    pids+=("$xvfb_pid")
fi
for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
icewm > /dev/null 2>&1 &
pids+=($!)
sleep 1
