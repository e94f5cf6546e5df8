#!/usr/bin/env bash
# Start-up time of `korvane --help` (and of a usage error) beside the floors
# of any process, /bin/true and a statically linked C++ hello-world (built by
# the benchmarks' CMake), with hyperfine; prints the medians and their
# ratios. Usage: scripts/bench_startup.sh [path/to/korvane [path/to/hello_static]]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/korvane}
hello=${2:-$(dirname "$binary")/bench/hello_static}
for program in "$binary" "$hello"; do
  if [[ ! -x $program ]]; then
    echo "no program at $program (build the korvane and hello_static targets first, or pass the paths)" >&2
    exit 1
  fi
done
results=$(mktemp)
trap 'rm -f "$results"' EXIT
hyperfine -N --warmup 20 --min-runs 300 --export-json "$results" \
  --command-name '/bin/true' '/bin/true' \
  --command-name 'static hello' "$hello" \
  --command-name 'korvane --help' "$binary --help" \
  --command-name 'korvane create (usage error)' "$binary create" \
  --ignore-failure
python3 - "$results" <<'PY'
import json, sys
rows = {r["command"]: r["median"] * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
print("\nMedian wall time per run:")
for name, median in rows.items():
    print(f"  {name:30} {median:7.3f} ms")
print("Ratios of the medians:")
for floor, limit in (("static hello", 1.5), ("/bin/true", 2.0)):
    print(f"  korvane --help / {floor:14} {rows['korvane --help'] / rows[floor]:5.2f}  (target <= {limit})")
PY
