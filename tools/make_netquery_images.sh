#!/usr/bin/env bash
# Draws the five row images of the web-search plug-in into plugins/netquery/images/ with
# ImageMagick. The images are committed; run this only to change them.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/plugins/netquery/images"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Loading: 240 x 240, twelve frames of 100 ms, a ring of twelve dots with a bright one going round.
frames=()
for f in $(seq 0 11); do
    args=()
    for d in $(seq 0 11); do
        angle=$(awk -v d="$d" 'BEGIN { print (d * 30 - 90) * 3.14159265 / 180 }')
        x=$(awk -v a="$angle" 'BEGIN { printf "%d", 120 + 80 * cos(a) }')
        y=$(awk -v a="$angle" 'BEGIN { printf "%d", 120 + 80 * sin(a) }')
        age=$(( (f - d + 12) % 12 ))
        shade=$(( 40 + age * 17 ))
        args+=(-fill "rgb($shade,$((shade + 40 > 255 ? 255 : shade + 40)),255)" -draw "circle $x,$y $((x + 16)),$y")
    done
    convert -size 240x240 xc:white "${args[@]}" "$tmp/frame$f.png"
    frames+=("$tmp/frame$f.png")
done
convert -delay 10 -loop 0 "${frames[@]}" -layers Optimize "$out/loading.gif"

# Failed: 20 x 20, a red cross.
convert -size 20x20 xc:none -stroke '#d32f2f' -strokewidth 3 \
        -draw "line 4,4 15,15" -draw "line 15,4 4,15" "PNG32:$out/failed.png"

# Result: 32 x 32, a magnifying glass on a blue disc.
convert -size 32x32 xc:none -fill '#2f6fde' -draw "circle 16,16 16,1" \
        -fill none -stroke white -strokewidth 3 -draw "circle 14,14 14,7" \
        -draw "line 19,19 25,25" "PNG32:$out/result.png"

# Summary: 200 x 200, an outlined map pin.
convert -size 200x200 xc:none -fill none -stroke '#2f6fde' -strokewidth 10 \
        -draw "path 'M 100,185 L 48,100 A 60,60 0 1,1 152,100 Z'" \
        -draw "circle 100,72 100,50" "PNG32:$out/summary.png"

# Paging: 32 x 32, a downward arrow.
convert -size 32x32 xc:none -fill '#2f6fde' -stroke none \
        -draw "polygon 12,3 20,3 20,16 27,16 16,29 5,16 12,16" "PNG32:$out/paging.png"
