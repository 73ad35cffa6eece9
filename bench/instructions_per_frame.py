#!/usr/bin/env python3
"""Instructions per frame of one function, by callgrind over one benchmark.

    bench/instructions_per_frame.py BENCH FILTER CALLER CALLEE BLOCK

Runs BENCH (voziz_bench) under callgrind for the benchmarks FILTER matches, collecting only
inside CALLER (a callgrind --toggle-collect pattern, the benchmark's own function), and divides
the inclusive cost of CALLER's calls to CALLEE (a regular expression on the function's name) by
the number of those calls times BLOCK, the frames each call processes. The count is exact
whatever the benchmark's iteration count, and nothing the benchmark does between calls is in it.
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    bench, pattern, caller, callee, block = sys.argv[1:6]
    callee_name = re.compile(callee)
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        "--toggle-collect=" + caller, bench, "--benchmark_filter=" + pattern,
                        "--benchmark_min_time=0.05"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = open(out).read().splitlines()

    # Callgrind names each function once and then refers to it by number.
    names, called, calls, cost = {}, "", 0, 0
    for i, line in enumerate(lines):
        named = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
        if named:
            if named.group(2):
                names[named.group(1)] = named.group(2)
            if line.startswith("cfn"):
                called = names.get(named.group(1), "")
        counted = re.match(r"calls=(\d+)", line)
        if counted and callee_name.search(called):
            calls += int(counted.group(1))
            cost += int(lines[i + 1].split()[1])  # the call's inclusive cost follows it
    if calls == 0:
        sys.exit("no calls to %s inside %s" % (callee, caller))
    print("%s: %d calls, %.1f instructions per frame" % (pattern, calls, cost / (calls * int(block))))


if __name__ == "__main__":
    main()
