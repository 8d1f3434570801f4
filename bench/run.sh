#!/usr/bin/env bash
# Builds the benchmarks, runs every one of them once (five interleaved repetitions each, the
# median reported), counts instructions per frame at the demo's size under callgrind, and
# writes the results to bench/results/: the benchmark's JSON, the instruction counts and the
# table (table.md), which also goes into bench/README.md; and the chart, bench/time_per_shape.png.
#
#   bench/run.sh                 build in build/, the normal build directory
#   BUILD_DIR=other bench/run.sh build elsewhere
# Extra arguments go to polyglow-bench, e.g. --sizes=301,3010 for a quick look.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
results=bench/results
mkdir -p "$results"

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target polyglow-bench polyglow-bench-frames

echo "== machine: $(nproc) threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)"
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} "$build/bin/polyglow-bench" \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/benchmark.json" --benchmark_out_format=json "$@"

# Instruction counts are steady where times on a shared machine are not. Only the timed frames
# are collected (the frames command toggles collection around each one).
frames=20
: >"$results/instructions.txt"
for impl in polyglow box2d chipmunk brute; do
  out="$results/callgrind.$impl.301.out"
  status=0
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$build/bin/polyglow-bench-frames" --impl "$impl" --shapes 301 --frames "$frames" \
    2>"$results/callgrind.$impl.log" || status=$?
  if [ "$status" -eq 77 ]; then
    echo "$impl: skipped under callgrind: $(tail -1 "$results/callgrind.$impl.log")"
    continue
  fi
  [ "$status" -eq 0 ] || { cat "$results/callgrind.$impl.log"; exit 1; }
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  echo "$impl 301 $((total / frames))" >>"$results/instructions.txt"
done

{
  python3 bench/report.py "$results/benchmark.json" "$results/instructions.txt" \
    "$results/time_per_shape.dat"
  echo "Machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo |
    cut -d: -f2- | xargs), $(free -g | awk '/^Mem:/ {print $2}') GiB;" \
    "$(g++ --version | head -1), build type $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' \
    "$build/CMakeCache.txt")."
} >"$results/table.md"
gnuplot -e "data='$results/time_per_shape.dat'; out='bench/time_per_shape.png'" bench/chart.gp
# The README shows the latest table between its two markers.
python3 - "$results/table.md" bench/README.md <<'PY'
import sys
table, readme = open(sys.argv[1]).read(), open(sys.argv[2]).read()
start, end = "<!-- results begin -->\n", "<!-- results end -->"
head, rest = readme.split(start, 1)
open(sys.argv[2], "w").write(head + start + table + rest[rest.index(end):])
PY
cat "$results/table.md"
echo "== wrote $results/table.md, bench/time_per_shape.png and the table in bench/README.md"
