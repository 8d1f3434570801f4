#!/usr/bin/env bash
# Runs polyglow-bench-frames as a user would: three frames of every implementation at the
# demo's size and ten times it, the one line it prints, the pairs that every implementation
# decided by Collide must agree on with the every-pair run, the frame times of --times, and the
# usage line and status 2 for arguments it cannot take.
set -uo pipefail
frames=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

declare -A pairs
for shapes in 301 3010; do
  for impl in polyglow grid chipmunk chipmunk-broad box2d box2d-broad brute; do
    out=$("$frames" --impl "$impl" --shapes "$shapes" --frames 3 2>/tmp/frames_cli.$$)
    status=$?
    if [ "$status" -eq 77 ]; then
      echo "skipped: $(cat /tmp/frames_cli.$$)"
      continue
    fi
    [ "$status" -eq 0 ] || fail "$impl $shapes: status $status: $(cat /tmp/frames_cli.$$)"
    if [[ "$out" =~ ^impl=$impl\ shapes=$shapes\ frames=3\ median_ns=[0-9]+\ pairs=([0-9]+)$ ]]; then
      pairs[$impl.$shapes]=${BASH_REMATCH[1]}
      echo "$out"
    else
      fail "$impl $shapes: unexpected output '$out'"
    fi
  done
  [ -n "${pairs[polyglow.$shapes]:-}" ] && [ "${pairs[polyglow.$shapes]}" -gt 0 ] ||
    fail "polyglow $shapes: no overlapping pairs found"
  for impl in polyglow grid chipmunk-broad box2d-broad; do
    [ -z "${pairs[$impl.$shapes]+set}" ] && [ "$impl" != polyglow ] && [ "$impl" != grid ] &&
      continue  # a peer compiled out
    [ "${pairs[$impl.$shapes]:-x}" = "${pairs[brute.$shapes]:-y}" ] ||
      fail "$impl and brute disagree at $shapes shapes"
  done
done

# --times, anywhere among the arguments: the same line, then every frame's time.
out=$("$frames" --times --impl grid --shapes 301 --frames 4 2>&1)
[[ "$out" =~ ^impl=grid\ shapes=301\ frames=4\ median_ns=[0-9]+\ pairs=[0-9]+$'\n'times_ns=[0-9]+,[0-9]+,[0-9]+,[0-9]+$ ]] ||
  fail "--times: unexpected output '$out'"
rm -f /tmp/frames_cli.$$

# --calling-cpu: the calling thread kept on one of the process's CPUs, the pool on the others;
# a CPU the process may not run on is one line on stderr and status 1.
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
out=$(taskset -c "$cpu" "$frames" --impl polyglow --shapes 301 --frames 3 --threads 2 \
  --calling-cpu "$cpu" 2>&1)
[[ "$out" =~ ^impl=polyglow\ shapes=301\ frames=3\ median_ns=[0-9]+\ pairs=[0-9]+$ ]] ||
  fail "--calling-cpu $cpu: unexpected output '$out'"
out=$(taskset -c "$cpu" "$frames" --impl polyglow --shapes 301 --frames 3 \
  --calling-cpu $((cpu + 1)) 2>/tmp/frames_cli.$$)
status=$?
err=$(cat /tmp/frames_cli.$$)
[ "$status" -eq 1 ] && [ -z "$out" ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] &&
  [[ "$err" == *"cannot keep the calling thread on CPU $((cpu + 1))"* ]] ||
  fail "--calling-cpu off the process's CPUs: status $status, '$out', '$err'"
rm -f /tmp/frames_cli.$$

bad_arguments=(
  ""
  "--impl polyglow --shapes 301"
  "--impl nothing --shapes 301 --frames 3"
  "--impl polyglow --shapes 0 --frames 3"
  "--impl polyglow --shapes 301 --frames -1"
  "--impl polyglow --shapes 301 --frames 3x"
  "--impl polyglow --shapes 301 --frames"
  "--impl polyglow --impl brute --shapes 301 --frames 3"
  "--impl polyglow --shapes 301 --frames 3 --extra 1"
  "--impl polyglow --shapes 301 --frames 3 --times --times"
  "--impl polyglow --shapes 301 --times 3"
  "--impl polyglow --shapes 301 --frames 3 --calling-cpu -1"
  "--impl polyglow --shapes 301 --frames 3 --calling-cpu x"
)
for args in "${bad_arguments[@]}"; do
  # shellcheck disable=SC2086  # the arguments are meant to split
  out=$("$frames" $args 2>/tmp/frames_cli.$$)
  status=$?
  err=$(cat /tmp/frames_cli.$$)
  [ "$status" -eq 2 ] || fail "'$args': status $status, wanted 2"
  [ -z "$out" ] || fail "'$args': printed '$out' on standard output"
  [[ "$err" == usage:* ]] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] ||
    fail "'$args': wanted one usage line on stderr, got '$err'"
done
rm -f /tmp/frames_cli.$$
exit "$failed"
