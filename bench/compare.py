#!/usr/bin/env python3
"""Times scanbench against the physical floor (and optionally gdu) on one generated tree.

    compare.py --scanbench BUILD/bench/scanbench --floor FLOOR --tree TREE [--runs N] [--gdu]

TREE is the home folder made by make_tree.py (TREE.manifest.json and TREE.rules-basic.json lie
beside it). Every program runs once to warm the caches, then the programs take turns, run after
run, so that a busy machine slows all of them alike. Prints the median and fastest wall time of
each, the ratios of the medians, and scanbench's peak memory.
"""
import argparse
import json
import os
import statistics
import subprocess
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scanbench", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--tree", required=True)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--gdu", action="store_true")
    a = ap.parse_args()
    tree = os.path.abspath(a.tree)
    now = json.load(open(tree + ".manifest.json"))["now"]
    commands = {
        "scanbench": [a.scanbench, "--rules", tree + ".rules-basic.json", "--home", tree,
                      "--now", str(now), tree],
        "floor": [a.floor, "-m", "engine", "-t", str(os.cpu_count()), tree],
    }
    if a.gdu:
        commands["gdu"] = ["gdu", "-n", "-p", "-c", tree]
    times = {name: [] for name in commands}
    memory = []
    for command in commands.values():
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    for _ in range(a.runs):
        for name, command in commands.items():
            start = time.perf_counter()
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  check=True)
            times[name].append(time.perf_counter() - start)
            if name == "scanbench":
                summary = json.loads(done.stderr.decode().strip().splitlines()[-1])
                memory.append(summary["peak_rss_kb"])
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name in commands:
        print(f"{name:10s} median {medians[name] * 1000:9.1f} ms   fastest "
              f"{min(times[name]) * 1000:9.1f} ms")
    line = f"scanbench/floor {medians['scanbench'] / medians['floor']:.2f}"
    if a.gdu:
        line += f"   scanbench/gdu {medians['scanbench'] / medians['gdu']:.2f}"
    print(line + f"   scanbench peak memory {max(memory) / 1024:.1f} MB")


if __name__ == "__main__":
    main()
