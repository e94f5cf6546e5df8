#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a warning-free build, the
# installation and the Debian package, the same suite under AddressSanitizer
# + UndefinedBehaviorSanitizer, the Windows build with its unit tests and
# its end-to-end tests under Wine, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
echo "== formatting"
scripts/check_format.sh
echo "== Windows build (mingw-w64)"
scripts/build_windows.sh build-windows -DKORVANE_TESTS=ON
# One Wine profile for every run under Wine, outside the clone; made on first
# use.
export WINEPREFIX=${KORVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane/wine}
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
/usr/lib/wine/wine64 wineboot --init

echo "== build (warnings are errors)"
# The Linux tests also drive korvane.exe under Wine beside the Linux binary.
scripts/build.sh build -DKORVANE_TESTS=ON -DKORVANE_BENCH=ON -DKORVANE_WINDOWS_BUILD="$PWD/build-windows"
echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error --timeout 900
echo "== installation and the Debian package"
scripts/check_install.sh build

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error --timeout 1800

echo "== the Windows build's unit tests under Wine"
ctest --test-dir build-windows -j "$jobs" --output-on-failure --no-tests=error --timeout 900

echo "== fuzzing"
scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-20}"
