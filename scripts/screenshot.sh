#!/usr/bin/env bash
# Makes the README's picture of the search window (docs/screenshot.png) from a real run of the
# Release program: a virtual display (Xvfb) with a window manager (icewm), a home of its own, an
# index of a small made-up folder tree instead of the disks, and a query typed into the search
# box with xdotool. Run it again after a change of the window to bring the picture up to date.
#
#   scripts/screenshot.sh [OUT]     # default docs/screenshot.png
#
# Environment: BUILD_DIR (a Release build, default build/release; configured and built when
# bin/Tolvane is missing), QUERY (the text typed, default "bg": the pinyin initials of 报告,
# "report", and the letters b, g in a row).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
out="$(realpath -m "${1:-$root/docs/screenshot.png}")"
query="${QUERY:-bg}"

for tool in Xvfb icewm xdotool xprop import; do
    command -v "$tool" > /dev/null || { echo "screenshot.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
if [ ! -x "$build/bin/Tolvane" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
          -DTOLVANE_BUILD_BENCH=OFF
    cmake --build "$build" -j"$(nproc)"
fi

work="$(mktemp -d /tmp/tolvane-screenshot.XXXXXX)"
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/xvfb.sh"
start_xvfb "$work/xvfb.log" 1024x720x24
# A home of its own for the window manager and the program: data, settings of the desktop,
# runtime folder (the program's single-instance lock). The window manager's title font is one
# that has Chinese characters: the program's title is Chinese while it indexes.
home="$work/user"
mkdir -p "$home/data" "$home/config" "$home/runtime" "$home/.icewm"
chmod 700 "$home/runtime"
echo 'TitleFontNameXft="sans-serif:lang=zh-cn:size=12"' > "$home/.icewm/preferences"
HOME="$home" icewm > "$work/icewm.log" 2>&1 &
wm_pid=$!

# The folders a user might have, with Chinese and other names.
tree="$work/home/ada"
mkdir -p "$tree/Documents/项目" "$tree/Music/古典" "$tree/Pictures/壁纸" "$tree/Downloads" "$tree/.config"
files=("$tree/Documents/报告.md" "$tree/Documents/年度报告-2026.odt" "$tree/Documents/项目/项目报告.pdf" \
      "$tree/Documents/项目/notes.txt" "$tree/Documents/budget.ods" "$tree/Music/bgm-晚风.mp3" \
      "$tree/Pictures/壁纸/bg-mountains.png" "$tree/Pictures/壁纸/bg-sea.jpg" \
      "$tree/Downloads/debug.log" "$tree/Downloads/ubuntu-bg.iso" "$tree/.config/bg.conf" \
      "$tree/Pictures/holiday.jpg" "$tree/Music/古典/背景音乐.flac" "$tree/Documents/办公室规定.docx")
# Sizes of their own, so that the size column says something.
size=700
for f in "${files[@]}"; do
    head -c "$size" /dev/zero > "$f"
    size=$((size * 7 % 100003 + 1234))
done

# Message boxes go to a log and count as closed, so that no question covers the window.
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" TOLVANE_TEST_INDEX_ROOTS="$work/home" \
    TOLVANE_TEST_MESSAGE_LOG="$work/messages.log" \
    "$build/bin/Tolvane" > "$work/program.log" 2>&1 &
app_pid=$!

# The search window: the largest visible window of the program (its tray icon is one too).
window=""
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/program.log" >&2; exit 1; }
    for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true); do
        width=$(xdotool getwindowgeometry "$id" | awk '/Geometry:/ {split($2, s, "x"); print s[1]}')
        [ "${width:-0}" -ge 400 ] && window=$id
    done
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "screenshot.sh: the search window did not appear" >&2; exit 1; }

# Wait for the index (the window's title says when the folders are read), then type.
xdotool windowmove --sync "$window" 20 20 > /dev/null 2>&1 || true
for _ in $(seq 100); do
    xprop -id "$window" _NET_WM_NAME | grep -q '磁盘枚举完成' && break
    sleep 0.2
done
xdotool windowactivate --sync "$window" > /dev/null 2>&1 || true
sleep 0.5
xdotool type --delay 150 "$query"
sleep 1.5
# Enter in the search box selects the row of highest priority, as a user would.
xdotool key Return
sleep 1

# The window with its frame: the client area widened by the frame's extents.
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((X - ${left:-0})); y=$((Y - ${top:-0}))
w=$((WIDTH + ${left:-0} + ${right:-0})); h=$((HEIGHT + ${top:-0} + ${bottom:-0}))
mkdir -p "$(dirname "$out")"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "screenshot.sh: wrote $out (${w}x${h})"
