#!/usr/bin/env python3
"""Turns one benchmark run into the results table and the chart's data.

usage: report.py FRAMES.jsonl BENCHMARK.json INSTRUCTIONS.txt CHART.dat [BANDWIDTH.txt] > table.md

FRAMES.jsonl holds measure.py's measurements (every timed frame of every implementation);
BENCHMARK.json is polyglow-bench's JSON output for polyglow's other measurements (medians of
repetitions are used when there are any); INSTRUCTIONS.txt holds lines
"IMPL SHAPES INSTRUCTIONS_PER_FRAME" from callgrind and may be empty; BANDWIDTH.txt holds
polyglow-bandwidth's line (read_gb_per_s=R write_gb_per_s=W ...), from which the limit is worked
out.
"""
import json
import sys

from atomic_write import write_atomically

# The table's rows: an implementation on one thread by its name, polyglow on four threads (on
# four CPUs) as "polyglow/4".
ROWS = ["polyglow", "polyglow/4", "grid", "flat", "chipmunk", "chipmunk-broad", "box2d",
        "box2d-broad", "brute"]
TITLES = {
    "polyglow": "polyglow",
    "polyglow/4": "polyglow on four threads ²",
    "grid": "integer grid over polyglow's shapes + Collide",
    "flat": "flat arrays in cell order (floor)",
    "chipmunk": "Chipmunk ¹",
    "chipmunk-broad": "Chipmunk's hash + Collide ¹",
    "box2d": "Box2D",
    "box2d-broad": "Box2D's tree + Collide",
    "brute": "every pair (Collide)",
}


def load_frames(path):
    """{(row, shapes): [frame times in ns, every round]}, the row as in ROWS."""
    frames = {}
    with open(path) as f:
        for line in f:
            run = json.loads(line)
            threads = run.get("threads", 1)
            row = run["impl"] if threads == 1 else f"{run['impl']}/{threads}"
            frames.setdefault((row, run["shapes"]), []).extend(run["times_ns"])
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


# The bytes one shape's frame must move at the least once nothing stays in the caches between
# frames: (what, read, written). The pose is read and written once (target 12 bytes, offsets 40
# and angle 4 read; offsets and angle written back); the filing writes the shape's zone link
# and, for its zone, an 8-byte slot read and written and a 32-byte entry (hash, value, length
# and a key of up to 7 UTF-16 units inline); the counting sort writes the cell index and reads it
# back to place the shape; the cell-order copy (position, radius, index: 16 bytes, and the four
# world edges: 64) is written once and read once by the hit tests, which write one flag.
LIMIT_BYTES = [
    ("pose update", 56, 44),
    ("zone table", 8, 48),
    ("counting sort", 4, 4),
    ("cell-order copy", 0, 80),
    ("hit tests", 80, 1),
]


def load_bandwidth(path):
    """(read GB/s, write GB/s), or None without the file."""
    try:
        with open(path) as f:
            fields = dict(token.split("=", 1) for token in f.read().split())
        return float(fields["read_gb_per_s"]), float(fields["write_gb_per_s"])
    except (OSError, KeyError, ValueError):
        return None


def limit_ns_per_shape(bandwidth):
    read = sum(r for _, r, _ in LIMIT_BYTES)
    written = sum(w for _, _, w in LIMIT_BYTES)
    return read / bandwidth[0] + written / bandwidth[1]


def limit_text(bandwidth):
    read = sum(r for _, r, _ in LIMIT_BYTES)
    written = sum(w for _, _, w in LIMIT_BYTES)
    parts = "; ".join(f"{what} {r} read, {w} written" for what, r, w in LIMIT_BYTES)
    ns = limit_ns_per_shape(bandwidth)
    return (f"The limit: one pinned core reads {bandwidth[0]:.1f} GB/s and writes "
            f"{bandwidth[1]:.1f} GB/s far past its caches (polyglow-bandwidth). A frame that "
            f"keeps nothing in the caches between frames must move per shape at least: {parts}; "
            f"{read} bytes read and {written} written, so {read} / {bandwidth[0]:.1f} + "
            f"{written} / {bandwidth[1]:.1f} = {ns:.1f} ns per shape, "
            f"{ns * 301000 / 1e6:.1f} ms a frame at 301,000 shapes. Below a few thousand shapes "
            f"everything stays in the caches and the limit says little; it is shown for every "
            f"size all the same.\n")


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__.strip().splitlines()[2])
    frames = load_frames(sys.argv[1])
    runs, context = load_runs(sys.argv[2])
    instructions = load_instructions(sys.argv[3])
    bandwidth = load_bandwidth(sys.argv[5]) if len(sys.argv) == 6 else None
    limit = limit_ns_per_shape(bandwidth) if bandwidth else None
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
               "| ns per shape | × polyglow | × flat | × limit | instructions per frame |")
    out.append("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    chart = {}
    for shapes in sizes:
        base, floor = median_us("polyglow", shapes), median_us("flat", shapes)
        for impl in ROWS:
            times = frames.get((impl, shapes))
            if not times:
                continue
            ordered = sorted(times)
            us = quantile(ordered, 0.5) / 1e3
            low, high = quantile(ordered, 0.25) / 1e3, quantile(ordered, 0.75) / 1e3
            chart[(impl, shapes)] = us * 1e3 / shapes
            ratio = f"{us / base:.2f}" if base else "–"
            to_floor = f"{us / floor:.2f}" if floor else "–"
            # The limit is one core's; a row on four has none to be held against.
            to_limit = f"{us * 1e3 / shapes / limit:.1f}" if limit and "/" not in impl else "–"
            count = instructions.get((impl, shapes))
            count = f"{count:,}" if count is not None else ""
            out.append(f"| {shapes:,} | {TITLES[impl]} | {us:,.1f} | {low:,.1f}–{high:,.1f} "
                       f"| {len(times)} | {us * 1e3 / shapes:,.1f} | {ratio} | {to_floor} | {to_limit} "
                       f"| {count} |")
    out.append("\n¹ Debian's Chipmunk (libchipmunk7 7.0.3) is built with its runtime checks "
               "(cpAssertSoft) compiled in.\n")
    out.append("² The same frame spread over a pool of four threads, in the same rounds: the "
               "calling thread on the CPU the other rows run on, the pool on three beside it; "
               "\"× polyglow\" is its time over polyglow's on one thread. Below 8,192 shapes it "
               "runs on one thread as well.\n")
    for floor, text in (("grid", "the grid over its shapes'"), ("flat", "the flat floor's")):
        ratios = [f"{shapes:,}: {median_us('polyglow', shapes) / median_us(floor, shapes):.2f}"
                  for shapes in sizes
                  if median_us("polyglow", shapes) and median_us(floor, shapes)]
        if ratios:
            out.append(f"polyglow's time over {text}, by crowd size: " + "; ".join(ratios)
                       + ".\n")
    if bandwidth:
        out.append(limit_text(bandwidth))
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
            # Judged on the figure as shown, so that a ratio printed as 1.00 never fails a bound
            # of 1 on a difference the table does not show.
            if not isinstance(value, int):
                value = round(value, 2)
            mark = "met" if value <= limit else "NOT met"
            shown = f"{value:,}" if isinstance(value, int) else f"{value:,.2f}"
            out.append(f"- {text}: {shown} (at most {limit:,}): {mark}")
    small, large = 301, 301000
    p_small, p_large = per_shape("polyglow", small), per_shape("polyglow", large)
    c_small, c_large = per_shape("chipmunk", small), per_shape("chipmunk", large)
    b_small = per_shape("box2d", small)
    g_small, g_large = per_shape("grid", small), per_shape("grid", large)
    f_small, f_large = per_shape("flat", small), per_shape("flat", large)
    def ratio(a, b):
        return a / b if a and b else None
    target("at 301, polyglow / Chipmunk", ratio(p_small, c_small), 0.45)
    target("at 301, polyglow / Box2D", ratio(p_small, b_small), 0.25)
    count = instructions.get(("polyglow", small))
    target("at 301, polyglow's instructions per frame", count, 300000)
    target("at 301, polyglow / the grid over its shapes", ratio(p_small, g_small), 1.5)
    target("at 301, polyglow / the flat floor", ratio(p_small, f_small), 1.2)
    target("at 301,000, polyglow / Chipmunk", ratio(p_large, c_large), 0.5)
    target("at 301,000, polyglow / the grid over its shapes", ratio(p_large, g_large), 2.5)
    target("at 301,000, polyglow / the flat floor", ratio(p_large, f_large), 2)
    target("at 301,000, polyglow / the limit", ratio(p_large, limit), 10)
    target("at 301,000, polyglow per shape / its own per shape at 301",
           ratio(p_large, p_small), 4)
    for shapes, most in ((large, 0.35), (30100, 0.5), (small, 1.0)):
        target(f"at {shapes:,}, polyglow on four threads / on one",
               ratio(per_shape("polyglow/4", shapes), per_shape("polyglow", shapes)), most)
    for shapes in sizes:
        entry = runs.get(("collision", "polyglow", shapes))
        if entry and "allocs" in entry:
            out.append(f"- heap allocations per frame at {shapes:,}: {entry['allocs']:.1f} "
                       f"(the zone table's slot arrays: {entry['slot_arrays']:.0f})")

    out.append(f"\nRun of {context.get('date', '?')} on {context.get('num_cpus', '?')} CPUs at "
               f"{context.get('mhz_per_cpu', '?')} MHz, load average "
               f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at the start.")
    print("\n".join(out))

    lines = ["# shapes, then ns per shape and frame: " + " ".join(ROWS) + "\n"]
    for shapes in sizes:
        cells = [chart.get((impl, shapes)) for impl in ROWS]
        lines.append(f"{shapes} " + " ".join("?" if c is None else f"{c:.3f}" for c in cells)
                     + "\n")
    write_atomically(sys.argv[4], "".join(lines))


if __name__ == "__main__":
    main()
