#!/usr/bin/env python3
"""Turns one benchmark run into the results table and the chart's data.

usage: report.py FRAMES.jsonl BENCHMARK.json INSTRUCTIONS.txt CHART.dat > table.md

FRAMES.jsonl holds measure.py's measurements (every timed frame of every implementation);
BENCHMARK.json is polyglow-bench's JSON output for polyglow's other measurements (medians of
repetitions are used when there are any); INSTRUCTIONS.txt holds lines
"IMPL SHAPES INSTRUCTIONS_PER_FRAME" from callgrind and may be empty.
"""
import json
import sys

from atomic_write import write_atomically

IMPLS = ["polyglow", "grid", "chipmunk", "chipmunk-broad", "box2d", "box2d-broad", "brute"]
TITLES = {
    "polyglow": "polyglow",
    "grid": "integer grid + Collide (floor)",
    "chipmunk": "Chipmunk ¹",
    "chipmunk-broad": "Chipmunk's hash + Collide ¹",
    "box2d": "Box2D",
    "box2d-broad": "Box2D's tree + Collide",
    "brute": "every pair (Collide)",
}


def load_frames(path):
    """{(impl, shapes): [frame times in ns, every round]}"""
    frames = {}
    with open(path) as f:
        for line in f:
            run = json.loads(line)
            frames.setdefault((run["impl"], run["shapes"]), []).extend(run["times_ns"])
    return frames


def quantile(ordered, q):
    """The q-quantile of sorted values, interpolated between the two nearest ranks."""
    position = q * (len(ordered) - 1)
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def load_runs(path):
    """{(kind, impl, shapes): entry}, kind being collision, motion or work_with_drawing."""
    with open(path) as f:
        document = json.load(f)
    runs, context = {}, document.get("context", {})
    aggregated = any(b.get("run_type") == "aggregate" for b in document["benchmarks"])
    for b in document["benchmarks"]:
        if aggregated and b.get("aggregate_name") != "median":
            continue
        if "error_occurred" in b and b["error_occurred"]:
            continue
        parts = b["run_name"].split("/")
        if parts[-1] == "manual_time":
            parts = parts[:-1]
        if parts[0] == "collision":
            key = ("collision", parts[1], int(parts[2]))
        else:
            key = (parts[0], "polyglow", int(parts[1]))
        runs[key] = b
    return runs, context


def microseconds(entry):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
    return entry["real_time"] * scale


def load_instructions(path):
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3:
                counts[(fields[0], int(fields[1]))] = int(fields[2])
    return counts


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    frames = load_frames(sys.argv[1])
    runs, context = load_runs(sys.argv[2])
    instructions = load_instructions(sys.argv[3])
    sizes = sorted({shapes for _, shapes in frames})

    def median_us(impl, shapes):
        times = frames.get((impl, shapes))
        return quantile(sorted(times), 0.5) / 1e3 if times else None

    out = []
    out.append("Every implementation's whole frame, from \"positions and angles changed\" to "
               "\"every pair known\": its own pose update (polyglow turning its outlines, the "
               "peers building their transforms and boxes), broad phase and narrow phase. "
               "Median and middle half (25th to 75th percentile) of every timed frame of "
               "every round, each round running every implementation in turn on one pinned "
               "CPU; the ratios are of medians.\n")
    out.append("| shapes | implementation | µs per frame | middle half, µs | frames "
               "| ns per shape | × polyglow | × grid | instructions per frame |")
    out.append("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    chart = {}
    for shapes in sizes:
        base, floor = median_us("polyglow", shapes), median_us("grid", shapes)
        for impl in IMPLS:
            times = frames.get((impl, shapes))
            if not times:
                continue
            ordered = sorted(times)
            us = quantile(ordered, 0.5) / 1e3
            low, high = quantile(ordered, 0.25) / 1e3, quantile(ordered, 0.75) / 1e3
            chart[(impl, shapes)] = us * 1e3 / shapes
            ratio = f"{us / base:.2f}" if base else "–"
            to_floor = f"{us / floor:.2f}" if floor else "–"
            count = instructions.get((impl, shapes))
            count = f"{count:,}" if count is not None else ""
            out.append(f"| {shapes:,} | {TITLES[impl]} | {us:,.1f} | {low:,.1f}–{high:,.1f} "
                       f"| {len(times)} | {us * 1e3 / shapes:,.1f} | {ratio} | {to_floor} "
                       f"| {count} |")
    out.append("\n¹ Debian's Chipmunk (libchipmunk7 7.0.3) is built with its runtime checks "
               "(cpAssertSoft) compiled in.\n")
    ratios = [f"{shapes:,}: {median_us('polyglow', shapes) / median_us('grid', shapes):.2f}"
              for shapes in sizes if median_us("polyglow", shapes) and median_us("grid", shapes)]
    if ratios:
        out.append("polyglow's time over the grid floor's, by crowd size: " + "; ".join(ratios)
                   + ".")
    out.append("\nThe other measurements, on polyglow alone:\n")
    out.append("| measurement | shapes | µs per frame | ns per shape | per frame |")
    out.append("|---|---:|---:|---:|---|")
    for shapes in sizes:
        entry = runs.get(("partition", "polyglow", shapes))
        if entry:
            us = microseconds(entry)
            out.append(f"| partition alone (part of the collision work) | {shapes:,} | {us:,.1f} "
                       f"| {us * 1e3 / shapes:,.1f} | {entry['zones']:,.0f} zones |")
    for shapes in sizes:
        entry = runs.get(("motion", "polyglow", shapes))
        if entry:
            us = microseconds(entry)
            out.append(f"| motion (drift, wrap, turn, pin) | {shapes:,} | {us:,.1f} "
                       f"| {us * 1e3 / shapes:,.1f} | |")
    entry = runs.get(("work_with_drawing", "polyglow", 301))
    if entry:
        us = microseconds(entry)
        out.append(f"| work section with drawing (offscreen) | 301 | {us:,.1f} | "
                   f"{us * 1e3 / 301:,.1f} | {entry['draw_submissions']:.0f} draw submissions |")

    out.append("\nTargets:\n")
    def per_shape(impl, shapes):
        us = median_us(impl, shapes)
        return us * 1e3 / shapes if us else None
    def target(text, value, limit):
        if value is None:
            out.append(f"- {text}: not measured")
        else:
            mark = "met" if value <= limit else "NOT met"
            shown = f"{value:,}" if isinstance(value, int) else f"{value:,.2f}"
            out.append(f"- {text}: {shown} (at most {limit:,}): {mark}")
    small, large = 301, 301000
    p_small, p_large = per_shape("polyglow", small), per_shape("polyglow", large)
    c_small, c_large = per_shape("chipmunk", small), per_shape("chipmunk", large)
    b_small = per_shape("box2d", small)
    g_small, g_large = per_shape("grid", small), per_shape("grid", large)
    def ratio(a, b):
        return a / b if a and b else None
    target("at 301, polyglow / Chipmunk", ratio(p_small, c_small), 0.45)
    target("at 301, polyglow / Box2D", ratio(p_small, b_small), 0.25)
    count = instructions.get(("polyglow", small))
    target("at 301, polyglow's instructions per frame", count, 300000)
    target("at 301, polyglow / the grid floor", ratio(p_small, g_small), 1.5)
    target("at 301,000, polyglow / Chipmunk", ratio(p_large, c_large), 0.5)
    target("at 301,000, polyglow / the grid floor", ratio(p_large, g_large), 2.5)
    target("at 301,000, polyglow per shape / its own per shape at 301",
           ratio(p_large, p_small), 4)
    for shapes in sizes:
        entry = runs.get(("collision", "polyglow", shapes))
        if entry and "allocs" in entry:
            out.append(f"- heap allocations per frame at {shapes:,}: {entry['allocs']:.1f} "
                       f"(the zone table's slot arrays: {entry['slot_arrays']:.0f})")

    out.append(f"\nRun of {context.get('date', '?')} on {context.get('num_cpus', '?')} CPUs at "
               f"{context.get('mhz_per_cpu', '?')} MHz, load average "
               f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at the start.")
    print("\n".join(out))

    lines = ["# shapes, then ns per shape and frame: " + " ".join(IMPLS) + "\n"]
    for shapes in sizes:
        cells = [chart.get((impl, shapes)) for impl in IMPLS]
        lines.append(f"{shapes} " + " ".join("?" if c is None else f"{c:.3f}" for c in cells)
                     + "\n")
    write_atomically(sys.argv[4], "".join(lines))


if __name__ == "__main__":
    main()
