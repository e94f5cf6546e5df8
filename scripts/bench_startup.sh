#!/usr/bin/env bash
# Start-up time of `korvane --help` (and of a usage error) beside /bin/true,
# whole-process timing with hyperfine. Usage: scripts/bench_startup.sh [path/to/korvane]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/korvane}
if [[ ! -x $binary ]]; then
  echo "no korvane binary at $binary (build it first, or pass its path)" >&2
  exit 1
fi
exec hyperfine -N --warmup 20 --min-runs 300 \
  --command-name '/bin/true' '/bin/true' \
  --command-name 'korvane --help' "$binary --help" \
  --command-name 'korvane create (usage error)' "$binary create" \
  --ignore-failure
