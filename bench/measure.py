#!/usr/bin/env python3
"""Times every implementation's frame at each crowd size with polyglow-bench-frames.

usage: measure.py FRAMES_BINARY OUT.jsonl [--sizes=301,3010,...] [--rounds=R] [--cpu=N] [--quick]

Each measurement is one run of the frames command, pinned to one CPU (taskset), for a number
of frames that depends on the size. polyglow is also run on four threads, pinned to four CPUs:
its calling thread on the pinned one, and its pool on three more that the process may run on,
below it (above it when there are not three below). Its frame then differs from the one-thread
run by the pool's help alone, not by where the system moves the calling thread. The
implementations take turns within a round, in an order that rotates from round to round, so
that a noisy minute on a shared machine falls on all of them rather than on one. A line of
progress is printed as each measurement finishes. OUT.jsonl gets one JSON object per
measurement: impl, threads, shapes, round, pairs and times_ns (every timed frame). It is written
to a temporary file in the same folder and renamed into place once all measurements are done, so
a run stopped half way leaves the previous results whole.
"""
import json
import os
import subprocess
import sys
import time

from atomic_write import write_atomically

IMPLS = ["polyglow", "grid", "flat", "chipmunk", "chipmunk-broad", "box2d", "box2d-broad", "brute"]
# Every measurement is of one implementation on some threads: each implementation on one, and
# polyglow on four as well, the row its one-thread time is held against.
THREADED = 4
MEASURED = [("polyglow", 1), ("polyglow", THREADED)] + [(impl, 1) for impl in IMPLS[1:]]
BRUTE_MAX_SHAPES = 3010
# Frames per measurement: enough for a steady median at the small sizes, a few at the largest,
# where one frame of the slowest peer takes seconds. Rounds multiply them. The rows the targets
# hold against one another (polyglow on one thread and on four, and the two floors) take a
# fraction of a second a frame even at the largest size, and run five times as many there.
FRAMES = {301: 200, 3010: 40, 30100: 8, 301000: 3}
QUICK_FRAMES = {301: 50, 3010: 10}
COMPARED_IMPLS = {"polyglow", "grid", "flat"}
COMPARED_FRAMES_TIMES = 5


def frames_for(impl, shapes, quick):
    table = QUICK_FRAMES if quick else FRAMES
    if shapes in table:
        frames = table[shapes]
    else:
        # Sizes of one's own choosing: about as many shape-frames as the table's nearest size.
        frames = max(3, min(200, 60000 // shapes))
    if impl in COMPARED_IMPLS and not quick:
        frames = min(200, frames * COMPARED_FRAMES_TIMES)
    return frames


def parse_flags(argv):
    options = {"sizes": [301, 3010, 30100, 301000], "rounds": 5, "cpu": None, "quick": False}
    positional = []
    for arg in argv:
        if arg == "--quick":
            options["quick"] = True
        elif arg.startswith("--sizes="):
            options["sizes"] = [int(s) for s in arg[len("--sizes="):].split(",")]
        elif arg.startswith("--rounds="):
            options["rounds"] = int(arg[len("--rounds="):])
        elif arg.startswith("--cpu="):
            options["cpu"] = int(arg[len("--cpu="):])
        elif arg.startswith("--"):
            sys.exit(f"measure.py: unknown flag {arg}")
        else:
            positional.append(arg)
    if len(positional) != 2 or any(s <= 0 for s in options["sizes"]) or options["rounds"] <= 0:
        sys.exit(__doc__.strip().splitlines()[2])
    return positional, options


def cpus_for(cpu, threads):
    """The CPUs a run on `threads` threads is pinned to: `cpu` and the ones this process may run
    on just below it (above it when there are too few below); None when there are too few."""
    available = sorted(os.sched_getaffinity(0))
    if len(available) < threads or cpu not in available:
        return None
    at = available.index(cpu)
    first = max(0, min(at - (threads - 1), len(available) - threads))
    return available[first:first + threads]


def run_one(binary, cpu, cpus, impl, threads, shapes, frames):
    """One measurement, its calling thread on `cpu`: (status, pairs, times_ns, error text)."""
    command = ["taskset", "-c", ",".join(str(c) for c in cpus), binary, "--impl", impl,
               "--threads", str(threads), "--calling-cpu", str(cpu), "--shapes", str(shapes),
               "--frames", str(frames), "--times"]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return done.returncode, None, None, done.stderr.strip()
    fields = dict(token.split("=", 1) for token in done.stdout.split())
    times = [int(t) for t in fields["times_ns"].split(",")]
    return 0, int(fields["pairs"]), times, ""


def main():
    (binary, out_path), options = parse_flags(sys.argv[1:])
    cpu = options["cpu"]
    if cpu is None:
        cpu = os.cpu_count() - 1
    runs = []
    skipped = set()
    measured = MEASURED
    threaded_cpus = cpus_for(cpu, THREADED)
    if threaded_cpus is None:
        print(f"polyglow on {THREADED} threads: skipped: not {THREADED} CPUs to run on with CPU "
              f"{cpu} among them", flush=True)
        measured = [m for m in measured if m[1] == 1]
    plan = [(shapes, round_number, impl, threads)
            for shapes in options["sizes"]
            for round_number in range(options["rounds"])
            for impl, threads in (measured[round_number % len(measured):]
                                  + measured[:round_number % len(measured)])
            if impl != "brute" or shapes <= BRUTE_MAX_SHAPES]
    print(f"== {len(plan)} measurements on CPU {cpu}"
          + (f" (on {THREADED} threads, CPUs {','.join(str(c) for c in threaded_cpus)})"
             if threaded_cpus else "")
          + f", {options['rounds']} rounds per size", flush=True)
    started = time.monotonic()
    for count, (shapes, round_number, impl, threads) in enumerate(plan, 1):
        if impl in skipped:
            continue
        frames = frames_for(impl, shapes, options["quick"])
        cpus = [cpu] if threads == 1 else threaded_cpus
        status, pairs, times, error = run_one(binary, cpu, cpus, impl, threads, shapes, frames)
        if status == 77:
            print(f"{impl}: skipped: {error}", flush=True)
            skipped.add(impl)
            continue
        if status != 0:
            sys.exit(f"measure.py: {impl} on {threads} threads at {shapes} shapes failed with "
                     f"status {status}: {error}")
        runs.append({"impl": impl, "threads": threads, "shapes": shapes, "round": round_number,
                     "pairs": pairs, "times_ns": times})
        ordered = sorted(times)
        median = ordered[len(ordered) // 2] / 1e3
        name = impl if threads == 1 else f"{impl} ×{threads}"
        print(f"[{count}/{len(plan)} {time.monotonic() - started:5.0f} s] {name:>14} "
              f"{shapes:>7} shapes, round {round_number + 1}: {frames} frames, "
              f"median {median:,.1f} µs, {pairs} pairs", flush=True)

    write_atomically(out_path, "".join(json.dumps(run) + "\n" for run in runs))


if __name__ == "__main__":
    main()
