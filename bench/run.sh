#!/usr/bin/env bash
# Builds the benchmarks and runs them, printing a line as each measurement finishes:
#
#   1. polyglow-bench: the agreement check at every size (a disagreement ends the run), then
#      polyglow's partition, motion, allocations and work section with drawing (Google
#      Benchmark, five repetitions each, medians);
#   2. measure.py: every implementation's whole frame at every size, rounds in which the
#      implementations take turns, on one pinned CPU, and polyglow's on four threads pinned to
#      four CPUs;
#   3. callgrind: instructions per frame of every implementation at 301 shapes;
#   4. polyglow-bandwidth: the pinned CPU's read and write bandwidth, for the frame's limit;
#   5. report.py and gnuplot: the table (results/table.md, also copied into bench/README.md
#      between its markers) and the chart (bench/time_per_shape.png).
#
#   bench/run.sh                 the full run, into bench/results/, about ten minutes
#   bench/run.sh --quick         301 and 3,010 shapes, fewer frames, no callgrind, under a
#                                minute; into bench/results/quick/, README and chart untouched
#   bench/run.sh --sizes=301,... other sizes (the results then go to bench/results/ as well)
#   BUILD_DIR=other              build elsewhere than build/
#   BENCH_CPU=N                  the CPU to pin to (default: the last one)
#
# Every result file is written to a temporary file in its folder and renamed into place, so a
# run stopped half way leaves the files of the last complete run as they were.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
quick=0
sizes=
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --sizes=*) sizes=${arg#--sizes=} ;;
    *) echo "usage: bench/run.sh [--quick] [--sizes=301,3010,...]" >&2; exit 2 ;;
  esac
done
if [ "$quick" -eq 1 ]; then
  results=bench/results/quick
  sizes=${sizes:-301,3010}
  gbench=(--benchmark_repetitions=1 --benchmark_min_time=0.05 --agreement-frames=3)
  rounds=3
else
  results=bench/results
  sizes=${sizes:-301,3010,30100,301000}
  gbench=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
  rounds=5
fi
mkdir -p "$results"
trap 'rm -f "$results"/.tmp.* bench/.tmp.*' EXIT
# Renames a finished temporary file over its result.
commit() { mv -f "$1" "$2"; }

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target polyglow-bench polyglow-bench-frames polyglow-bandwidth

echo "== machine: $(nproc) threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs);" \
  "pinned to CPU $cpu; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== agreement and polyglow's own measurements"
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} taskset -c "$cpu" "$build/bin/polyglow-bench" \
  --sizes="$sizes" "${gbench[@]}" \
  --benchmark_filter='^(collision/polyglow|partition|motion|work_with_drawing)/' \
  --benchmark_out="$results/.tmp.benchmark.json" --benchmark_out_format=json
commit "$results/.tmp.benchmark.json" "$results/benchmark.json"

echo "== every implementation's frame"
python3 bench/measure.py "$build/bin/polyglow-bench-frames" "$results/frames.jsonl" \
  --sizes="$sizes" --rounds="$rounds" --cpu="$cpu" $([ "$quick" -eq 1 ] && echo --quick)

# Instruction counts are steady where times on a shared machine are not. Only the timed frames
# are collected (the frames command toggles collection around each one).
: >"$results/.tmp.instructions.txt"
if [ "$quick" -eq 0 ]; then
  echo "== instructions per frame at 301 shapes (callgrind)"
  frames=20
  for impl in polyglow grid flat chipmunk chipmunk-broad box2d box2d-broad brute; do
    out="$results/callgrind.$impl.301.out"
    status=0
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
      "$build/bin/polyglow-bench-frames" --impl "$impl" --shapes 301 --frames "$frames" \
      2>"$results/callgrind.$impl.log" >/dev/null || status=$?
    if [ "$status" -eq 77 ]; then
      echo "$impl: skipped under callgrind: $(tail -1 "$results/callgrind.$impl.log")"
      continue
    fi
    [ "$status" -eq 0 ] || { cat "$results/callgrind.$impl.log"; exit 1; }
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
    echo "$impl 301 $((total / frames))" | tee -a "$results/.tmp.instructions.txt"
  done
fi
commit "$results/.tmp.instructions.txt" "$results/instructions.txt"

echo "== memory bandwidth of CPU $cpu"
taskset -c "$cpu" "$build/bin/polyglow-bandwidth" | tee "$results/.tmp.bandwidth.txt"
commit "$results/.tmp.bandwidth.txt" "$results/bandwidth.txt"

{
  python3 bench/report.py "$results/frames.jsonl" "$results/benchmark.json" \
    "$results/instructions.txt" "$results/time_per_shape.dat" "$results/bandwidth.txt"
  echo "Machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo |
    cut -d: -f2- | xargs), $(free -g | awk '/^Mem:/ {print $2}') GiB, timed on CPU $cpu;" \
    "$(g++ --version | head -1), build type $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' \
    "$build/CMakeCache.txt")."
} >"$results/.tmp.table.md"
commit "$results/.tmp.table.md" "$results/table.md"
cat "$results/table.md"
if [ "$quick" -eq 1 ]; then
  echo "== wrote $results/ (a quick run: bench/README.md and the chart are left as they were)"
  exit 0
fi

gnuplot -e "data='$results/time_per_shape.dat'; out='bench/.tmp.time_per_shape.png'" bench/chart.gp
commit bench/.tmp.time_per_shape.png bench/time_per_shape.png
# The README shows the latest table between its two markers.
python3 - "$results/table.md" bench/README.md <<'PY'
import sys
sys.path.insert(0, "bench")
from atomic_write import write_atomically
table, readme = open(sys.argv[1]).read(), open(sys.argv[2]).read()
start, end = "<!-- results begin -->\n", "<!-- results end -->"
head, rest = readme.split(start, 1)
write_atomically(sys.argv[2], head + start + table + rest[rest.index(end):])
PY
echo "== wrote $results/table.md, bench/time_per_shape.png and the table in bench/README.md"
