#!/usr/bin/env python3
"""Turns one polyglow-bench run into the results table and the chart's data.

usage: report.py BENCHMARK.json INSTRUCTIONS.txt CHART.dat > table.md

BENCHMARK.json is Google Benchmark's JSON output (medians of repetitions are used when there
are any); INSTRUCTIONS.txt holds lines "IMPL SHAPES INSTRUCTIONS_PER_FRAME" from callgrind.
"""
import json
import sys

IMPLS = ["polyglow", "chipmunk", "box2d", "brute"]
TITLES = {"polyglow": "polyglow", "chipmunk": "Chipmunk", "box2d": "Box2D", "brute": "every pair"}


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
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2])
    runs, context = load_runs(sys.argv[1])
    instructions = load_instructions(sys.argv[2])
    sizes = sorted({key[2] for key in runs if key[0] == "collision"})

    out = []
    out.append("Collision work per frame (partition and pass for polyglow; broad and narrow phase "
               "for the others), median of the repetitions, with the ratio to polyglow in the "
               "same run.\n")
    out.append("| shapes | implementation | µs per frame | ns per shape | × polyglow "
               "| instructions per frame |")
    out.append("|---:|---|---:|---:|---:|---:|")
    chart = {}
    for shapes in sizes:
        base = runs.get(("collision", "polyglow", shapes))
        for impl in IMPLS:
            entry = runs.get(("collision", impl, shapes))
            if entry is None:
                continue
            us = microseconds(entry)
            chart[(impl, shapes)] = us * 1e3 / shapes
            ratio = f"{us / microseconds(base):.2f}" if base else "–"
            count = instructions.get((impl, shapes))
            count = f"{count:,}" if count is not None else ""
            out.append(f"| {shapes:,} | {TITLES[impl]} | {us:,.1f} | {us * 1e3 / shapes:,.1f} "
                       f"| {ratio} | {count} |")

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
        entry = runs.get(("collision", impl, shapes))
        return microseconds(entry) * 1e3 / shapes if entry else None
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
    target("at 301, polyglow / Chipmunk", p_small / c_small if p_small and c_small else None, 0.5)
    target("at 301, polyglow / Box2D", p_small / b_small if p_small and b_small else None, 0.3)
    count = instructions.get(("polyglow", small))
    target("at 301, polyglow's instructions per frame", count, 350000)
    target("at 301,000, polyglow per shape / its own per shape at 301",
           p_large / p_small if p_large and p_small else None, 2)
    target("at 301,000, polyglow / Chipmunk per shape",
           p_large / c_large if p_large and c_large else None, 0.5)
    for shapes in sizes:
        entry = runs.get(("collision", "polyglow", shapes))
        if entry and "allocs" in entry:
            out.append(f"- heap allocations per frame at {shapes:,}: {entry['allocs']:.1f} "
                       f"(the zone table's slot arrays: {entry['slot_arrays']:.0f})")

    out.append(f"\nRun of {context.get('date', '?')} on {context.get('num_cpus', '?')} CPUs at "
               f"{context.get('mhz_per_cpu', '?')} MHz, load average "
               f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at the start.")
    print("\n".join(out))

    with open(sys.argv[3], "w") as f:
        f.write("# shapes, then ns per shape and frame: polyglow brute box2d chipmunk\n")
        for shapes in sizes:
            cells = [chart.get((impl, shapes)) for impl in ["polyglow", "brute", "box2d",
                                                            "chipmunk"]]
            f.write(f"{shapes} " + " ".join("?" if c is None else f"{c:.3f}" for c in cells)
                    + "\n")


if __name__ == "__main__":
    main()
