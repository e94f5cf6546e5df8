#!/usr/bin/env bash
# Sets up, builds and runs korvane: scripts/run.sh [korvane arguments]
# Without arguments it shows the help.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
ninja -C build korvane >/dev/null
if (($# == 0)); then set -- --help; fi
exec build/korvane "$@"
