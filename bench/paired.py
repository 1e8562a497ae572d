#!/usr/bin/env python3
"""Two whole processes in turns: medians of wall and CPU time, with the load.

  paired.py ROUNDS LABEL TARGET OURS... --- THEIRS...

CPU time is the children's user and system time (git started by ours counts
as ours). One untimed run of each warms the caches alike; the order flips
every round so neither always runs first. Exit 0 whatever the ratios.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

rounds, label, target = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
rest = sys.argv[4:]
split = rest.index("---")
commands = {"talvoru": rest[:split], os.environ.get("BENCH_REFERENCE", "git"): rest[split + 1:]}


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(command):
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


for command in commands.values():
    timed(command)
wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
loads = []
for i in range(rounds):
    loads.append(load())
    names = list(commands) if i % 2 == 0 else list(reversed(commands))
    for name in names:
        w, c = timed(commands[name])
        wall[name].append(w)
        cpu[name].append(c)
loads.append(load())

ours, theirs = commands
w_ours, w_theirs = statistics.median(wall[ours]), statistics.median(wall[theirs])
c_ours, c_theirs = statistics.median(cpu[ours]), statistics.median(cpu[theirs])
w_ratio, c_ratio = w_ours / w_theirs, c_ours / c_theirs
verdict = "ok" if max(w_ratio, c_ratio) <= target else "OVER TARGET"
print(f"  {label} (medians of {rounds}, load {min(loads):.1f}-{max(loads):.1f})")
print(f"    wall  talvoru {w_ours:8.3f}s  {theirs} {w_theirs:8.3f}s  ratio {w_ratio:5.2f}")
print(f"    cpu   talvoru {c_ours:8.3f}s  {theirs} {c_theirs:8.3f}s  ratio {c_ratio:5.2f}  (target <= {target:g}) {verdict}")
