#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""libtrellane's figures in the test machine, one boot, one virtual board: the set ->
acknowledgment round trip through Python's wait_for, through the C functions
(bench_lib_latency) and through trellane-cli latency, COUNT round trips each, in turns; and the
cost of `import trellane` and of trellane.open(), each in fresh processes."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

PYTHON_ROUNDS = r"""
import json, sys, time, trellane
count = int(sys.argv[1])
latency, wall = [], []
with trellane.open("serial:VB-BENCH") as board:
    for n in range(count):
        channels = set(range(0, 256, 2)) if n % 2 == 0 else set(range(1, 256, 2))
        started = time.perf_counter()
        board.set(channels)
        latency.append(board.wait_for(channels, timeout=1.0) * 1e3)
        wall.append((time.perf_counter() - started) * 1e3)
    board.set(())
print(json.dumps({"latency": latency, "wall": wall}))
"""

COSTS = r"""
import json, time
started = time.perf_counter()
import trellane
imported = time.perf_counter()
board = trellane.open("serial:VB-BENCH")
opened = time.perf_counter()
board.close()
print(json.dumps({"import": (imported - started) * 1e3, "open": (opened - imported) * 1e3}))
"""


def stats(samples):
    samples = sorted(samples)
    p99 = samples[min(len(samples) - 1, int(round(0.99 * (len(samples) - 1))))]
    return {"min": samples[0], "median": statistics.median(samples), "p99": p99,
            "max": samples[-1], "n": len(samples)}


def line(name, s):
    print(f"{name:34} min {s['min']:7.3f}  median {s['median']:7.3f}  p99 {s['p99']:7.3f}  "
          f"max {s['max']:8.3f} ms  (n={s['n']})", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--python-path", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--c-modes", default="block",
                        help="bench_lib_latency's modes to run, comma-separated (block, gap, "
                             "busy, poll)")
    args = parser.parse_args()
    modes = args.c_modes.split(",")
    env = dict(os.environ, TRELLANE_LIBRARY=args.library, PYTHONPATH=args.python_path)
    board = subprocess.Popen([os.path.join(args.bin, "trellane-virtual-board"), "--serial",
                              "VB-BENCH"], stdout=subprocess.DEVNULL)
    cli = os.path.join(args.bin, "trellane-cli")
    deadline = time.monotonic() + 30
    while "VB-BENCH" not in subprocess.run([cli, "list", "--json"], capture_output=True,
                                           text=True).stdout:
        if time.monotonic() > deadline:
            sys.exit("the virtual board did not appear")
        time.sleep(0.1)
    results = {"cli": [], "python": [], "python_wall": []}
    for mode in modes:
        results[mode], results[mode + "_wall"] = [], []
    for _ in range(args.turns):
        out = subprocess.run([cli, "--device", "serial:VB-BENCH", "latency", "--count",
                              str(args.count), "--json"], capture_output=True, text=True,
                             check=True).stdout
        results["cli"] += json.loads(out)["samplesMs"]
        for mode in modes:
            c = json.loads(subprocess.run([os.path.join(args.bin, "bench_lib_latency"),
                                           "serial:VB-BENCH", str(args.count), mode],
                                          capture_output=True, text=True, check=True,
                                          env=env).stdout)
            results[mode] += c["latencyMs"]
            results[mode + "_wall"] += c["wallMs"]
        py = json.loads(subprocess.run([sys.executable, "-c", PYTHON_ROUNDS, str(args.count)],
                                       capture_output=True, text=True, check=True,
                                       env=env).stdout)
        results["python"] += py["latency"]
        results["python_wall"] += py["wall"]
    costs = [json.loads(subprocess.run([sys.executable, "-c", COSTS], capture_output=True,
                                       text=True, check=True, env=env).stdout)
             for _ in range(10)]
    board.terminate()
    board.wait(10)
    print(f"{args.turns} turns of {args.count} round trips each")
    line("trellane-cli latency", stats(results["cli"]))
    for mode in modes:
        suffix = "" if mode == "block" else f" ({mode})"
        line("C API wait latency" + suffix, stats(results[mode]))
        line("C API set+wait wall time" + suffix, stats(results[mode + "_wall"]))
    line("Python wait_for latency", stats(results["python"]))
    line("Python set+wait_for wall time", stats(results["python_wall"]))
    line("import trellane", stats([c["import"] for c in costs]))
    line("trellane.open()", stats([c["open"] for c in costs]))


if __name__ == "__main__":
    main()
