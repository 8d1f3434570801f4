#!/usr/bin/env python3
"""What Chipmunk's runtime checks cost in a callgrind profile.

usage: chipmunk_checks.py LIBCHIPMUNK.so CALLGRIND.out

Debian's Chipmunk is built without NDEBUG, so its checks (cpAssertSoft, cpAssertWarn, and the
cpAssertHard that stay in any build) are compiled in. Without the library's sources a build
without them cannot be made here, but their direct cost can be counted: every check ends in a
call of cpMessage in a block of its own, reached by a conditional jump. This finds those jumps
in the library's disassembly (objdump), and sums what callgrind counted for them and for the
compare before each. The profile must be taken with --dump-instr=yes. What is left out: code
the compiler could have merged or moved had the checks not been there.
"""
import collections
import re
import subprocess
import sys


def disassemble(library):
    """[(address, mnemonic, operands)] in address order."""
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", library], capture_output=True,
                          text=True, check=True).stdout
    instructions = []
    for line in text.splitlines():
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m:
            instructions.append((int(m.group(1), 16), m.group(2), m.group(3)))
    return instructions


def check_instructions(instructions):
    """The addresses of the conditional jumps into the checks' blocks, and of their compares."""
    position = {address: k for k, (address, _, _) in enumerate(instructions)}
    jumps_to = collections.defaultdict(list)
    for address, mnemonic, operands in instructions:
        target = re.match(r"([0-9a-f]+) ", operands + " ")
        if mnemonic.startswith("j") and target:
            jumps_to[int(target.group(1), 16)].append(address)
    guards = set()
    for k, (_, mnemonic, operands) in enumerate(instructions):
        if mnemonic != "call" or "cpMessage" not in operands:
            continue
        # Back to the start of the call's block: a jump target, or the instruction after a jump.
        while k > 0 and instructions[k][0] not in jumps_to and not instructions[k - 1][1].startswith("j"):
            k -= 1
        start = instructions[k][0]
        guards.update(a for a in jumps_to.get(start, [])
                      if not instructions[position[a]][1].startswith("jmp"))
        if k > 0 and instructions[k - 1][1].startswith("j") and instructions[k - 1][1] != "jmp":
            guards.add(instructions[k - 1][0])
    counted = set(guards)
    for guard in guards:
        _, mnemonic, _ = instructions[position[guard] - 1]
        if mnemonic.startswith(("cmp", "test", "ucomis", "comis")):
            counted.add(instructions[position[guard] - 1][0])
    return guards, counted


def library_costs(profile, library_name):
    """{address: instructions executed} for the library's own code (calls' costs left out)."""
    costs = collections.Counter()
    names, inside, address, after_call = {}, False, 0, False
    for line in open(profile):
        line = line.rstrip("\n")
        m = re.match(r"c?ob=\((\d+)\)\s*(.*)", line)
        if m:
            if m.group(2):
                names[m.group(1)] = m.group(2)
            if line.startswith("ob="):
                inside = library_name in names.get(m.group(1), "")
            continue
        if line.startswith("calls="):
            after_call = True
            continue
        if not line or line[0] not in "0123456789+-*":
            continue
        fields = line.split()
        if fields[0].startswith("0x"):
            address = int(fields[0], 16)
        elif fields[0][0] in "+-":
            address += int(fields[0])
        if after_call:
            after_call = False
            continue
        if inside and len(fields) >= 3:
            costs[address] += int(fields[-1])
    return costs


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    library, profile = sys.argv[1:]
    guards, counted = check_instructions(disassemble(library))
    costs = library_costs(profile, library.rsplit("/", 1)[-1].split(".so")[0])
    total = sum(costs.values())
    checks = sum(costs[a] for a in counted)
    share = f"{100 * checks / total:.2f} %" if total else "–"
    print(f"{len(guards)} jumps into checks; the library ran {total:,} instructions, of which "
          f"{checks:,} ({share}) were the checks' jumps and compares")


if __name__ == "__main__":
    main()
