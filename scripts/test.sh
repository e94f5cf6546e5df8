#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a warning-free build, the
# installation and the Debian package, the same suite under AddressSanitizer
# + UndefinedBehaviorSanitizer, the Windows build with its unit tests and
# its end-to-end tests under Wine, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# Each step's heading says when it began, counted from the start of the run.
step() { echo "== $* ($(date -u -d "@$SECONDS" +%H:%M:%S) in)"; }
step "formatting"
scripts/check_format.sh
step "Windows build (mingw-w64)"
scripts/build_windows.sh build-windows -DKORVANE_TESTS=ON
# One Wine profile for every run under Wine, outside the clone; made on first
# use.
export WINEPREFIX=${KORVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane/wine}
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
/usr/lib/wine/wine64 wineboot --init

step "build (warnings are errors)"
# The Linux tests also drive korvane.exe under Wine beside the Linux binary.
scripts/build.sh build -DKORVANE_TESTS=ON -DKORVANE_BENCH=ON -DKORVANE_WINDOWS_BUILD="$PWD/build-windows"
step "tests"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error --timeout 900
step "installation and the Debian package"
scripts/check_install.sh build

step "build with AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF
step "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error --timeout 1800

step "the Windows build's unit tests under Wine"
ctest --test-dir build-windows -j "$jobs" --output-on-failure --no-tests=error --timeout 900

step "fuzzing"
scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-20}"
step "done"
