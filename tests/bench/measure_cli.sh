#!/usr/bin/env bash
# The timing driver and the report as scripts/bench runs them, at the demo's size for one round:
# a progress line per measurement, every implementation's frame times in the measurements file,
# a table with a row for each; and a run stopped half way leaves the last complete results as
# they were, with no temporary file behind.
set -uo pipefail
frames=$1
bench=$(cd "$(dirname "$0")/../../bench" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

progress=$(python3 "$bench/measure.py" "$frames" "$work/frames.jsonl" --quick --sizes=301 \
  --rounds=1 --cpu=0 2>&1) || fail "measure.py failed: $progress"
echo "$progress"
impls=$(python3 -c "import json,sys; print(' '.join(json.loads(l)['impl'] for l in open(sys.argv[1])))" \
  "$work/frames.jsonl")
measured=$(wc -w <<<"$impls")
[ "$(grep -c '^\[' <<<"$progress")" -eq "$measured" ] || fail "not one progress line per measurement"
for impl in polyglow grid flat brute; do
  [[ " $impls " == *" $impl "* ]] || fail "$impl missing from the measurements: $impls"
done
python3 -c "
import json, sys
for line in open(sys.argv[1]):
    run = json.loads(line)
    assert len(run['times_ns']) == 50 and all(t > 0 for t in run['times_ns']), run['impl']
" "$work/frames.jsonl" || fail "a measurement without its 50 frame times"

: >"$work/instructions.txt"
echo '{"context": {}, "benchmarks": []}' >"$work/benchmark.json"
echo 'read_gb_per_s=10.00 write_gb_per_s=5.00 mib=512 passes=8' >"$work/bandwidth.txt"
table=$(python3 "$bench/report.py" "$work/frames.jsonl" "$work/benchmark.json" \
  "$work/instructions.txt" "$work/chart.dat" "$work/bandwidth.txt") || fail "report.py failed"
[ "$(grep -c '^| 301 |' <<<"$table")" -eq "$measured" ] || fail "not one table row per measurement"
grep -q "^| 301 | polyglow | .* | 1.00 | " <<<"$table" || fail "no polyglow row at ratio 1.00"
grep -q "over the flat floor's, by crowd size: 301: " <<<"$table" || fail "no ratio to the floor"
grep -q "^| 301 | flat arrays in cell order (floor) | .* | 1.00 | [0-9.]* | " <<<"$table" ||
  fail "no flat row at ratio 1.00 to itself with its ratio to the limit"
# polyglow on four threads, on four CPUs, beside its one-thread row and held to it; a machine
# with fewer CPUs skips that row and says so.
if [ "$(nproc)" -ge 4 ]; then
  grep -q "^| 301 | polyglow on four threads ² | .* | – |  |$" <<<"$table" ||
    fail "no row for polyglow on four threads, without a limit of its own"
  grep -q "^- at 301, polyglow on four threads / on one: [0-9.]* (at most 1.0): " <<<"$table" ||
    fail "no target for four threads against one"
else
  grep -q "^polyglow on 4 threads: skipped: " <<<"$progress" || fail "four threads not skipped"
fi
# 148 bytes read at 10 GB/s and 177 written at 5 GB/s: 14.8 + 35.4 ns per shape.
grep -q "= 50.2 ns per shape" <<<"$table" || fail "the limit's arithmetic is not shown"

# Stopped while measuring (SIGTERM: a background job ignores SIGINT): the previous results stay
# whole.
cp "$work/frames.jsonl" "$work/before.jsonl"
python3 "$bench/measure.py" "$frames" "$work/frames.jsonl" --sizes=301 --rounds=50 --cpu=0 \
  >/dev/null 2>&1 &
sleep 1
kill -TERM $!
wait $! 2>/dev/null
cmp -s "$work/frames.jsonl" "$work/before.jsonl" || fail "a stopped run changed the results"
ls -A "$work" | grep -q '^\.tmp\.' && fail "a stopped run left a temporary file"
exit "$failed"
