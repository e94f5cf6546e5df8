#!/usr/bin/env bash
# Sets up, builds and runs korvane: scripts/run.sh [korvane arguments]
# It installs only what building needs (the build group of scripts/setup.sh).
# Without arguments it shows the help. It builds in a tree of its own
# (build-run/), so that it never changes the tree the test script uses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
# The program as the test build makes it (-O2), without the debug
# information, which would take a third of the compile time.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
ninja -C build-run korvane >/dev/null
if (($# == 0)); then set -- --help; fi
exec build-run/korvane "$@"
