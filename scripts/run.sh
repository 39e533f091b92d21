#!/usr/bin/env bash
# Builds Tolvane (Release) and starts it from its program folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
      -DTOLVANE_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: Tolvane needs an X display (DISPLAY is not set); start it inside a desktop session." >&2
    exit 1
fi
cd "$build/bin"
exec ./Tolvane "$@"
