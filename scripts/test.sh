#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Starts a virtual X display when there is none. Exits non-zero on any failure.
# JOBS sets the build and test parallelism (default: the number of processors).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh
echo "test.sh: $(df -h --output=avail "$root" | tail -1 | tr -d ' ') free on the build disk"
jobs="${JOBS:-$(nproc)}"

# Line tables only (-g1): the sanitizers' reports still name file and line of every frame, and
# the compiler and linker write a fraction of the debug information.
build="$root/build/test"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DTOLVANE_BUILD_TESTS=ON -DTOLVANE_BUILD_BENCH=ON
cmake --build "$build" -j"$jobs"

# On a nearly full disk the sanitizer build's object files (about half of its size) go once
# everything is linked: the tests need only the programs and plug-ins. The next run compiles
# them again.
free_kb=$(df --output=avail -k "$root" | tail -1 | tr -d ' ')
if [ "$free_kb" -lt $((3 * 1024 * 1024)) ]; then
    echo "test.sh: $((free_kb / 1024)) MB free; removing the sanitizer build's object files"
    find "$build" -name '*.o' -delete
fi

# The optimised build that scripts/run.sh makes must compile too (-O3 warns about other things):
# every product target, the program, its libraries and plug-ins. The tests and benchmarks were
# compiled above; compiling them a second time would double the run's cost.
release="$root/build/release-check"
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
      -DTOLVANE_BUILD_BENCH=OFF
cmake --build "$release" -j"$jobs"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 99 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        # -noreset: without it the server resets whenever its last client goes, and a test that
        # connects during the reset is refused (a test's connection between two others).
        Xvfb ":$n" -noreset -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        break
    done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
