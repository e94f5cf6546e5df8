#!/usr/bin/env bash
# Cross-builds the static korvane.exe for 64-bit Windows:
#   scripts/build_windows.sh [DIR [cmake options...]]     (DIR: build-windows)
# The libraries come from scripts/windows_deps.sh (built once, then cached);
# the test programs, where enabled, run under Wine through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
shift || true
deps=$(scripts/windows_deps.sh)
# Line tables only: the Windows tree is for the tests under Wine and the
# stripped release archive, and full debugging information makes its Beast
# translation units compile much longer.
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKORVANE_WINDOWS_DEPS="$deps" -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF \
  "$@" >/dev/null
ninja -C "$dir" -j"${KORVANE_JOBS:-2}"
