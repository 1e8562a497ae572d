#!/usr/bin/env python3
"""Ours beside git in turns: medians of wall and CPU time, with the load.

  paired.py ROUNDS LABEL TARGET OURS... --- THEIRS...
  paired.py --warm REQUEST ROUNDS LABEL TARGET OURS... --- THEIRS...

CPU time is the children's user and system time (git started by ours counts
as ours). One untimed run of each warms the caches alike; the order flips
every round so neither always runs first. Exit 0 whatever the ratios.

Whole processes by default. With --warm, OURS reads requests on its standard
input one line at a time (talvoru-invoke --stdin) and a round's figure is
(six requests - one request) / 5: one request's cost inside a process that
is already running, as in the window, its start-up cancelled out; git's
figure is taken the same way, from one run and six.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

args = sys.argv[1:]
request = None
if args[0] == "--warm":
    request, args = args[1] + "\n", args[2:]
rounds, label, target = int(args[0]), args[1], float(args[2])
rest = args[3:]
split = rest.index("---")
ours_name, theirs_name = "talvoru", os.environ.get("BENCH_REFERENCE", "git")
commands = {ours_name: rest[:split], theirs_name: rest[split + 1:]}


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(command, stdin_text=None):
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(command, input=stdin_text, text=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def timed_runs(command, runs):
    wall = cpu = 0.0
    for _ in range(runs):
        w, c = timed(command)
        wall, cpu = wall + w, cpu + c
    return wall, cpu


# With --warm both sides are taken alike, six less one over five, so that a
# load that changes within a round weighs on both the same way.
def measure(name):
    if request is None:
        return timed(commands[name])
    if name == ours_name:
        (w1, c1), (w6, c6) = timed(commands[name], request), timed(commands[name], request * 6)
    else:
        (w1, c1), (w6, c6) = timed_runs(commands[name], 1), timed_runs(commands[name], 6)
    return (w6 - w1) / 5, (c6 - c1) / 5


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


for name in commands:
    measure(name)
wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
loads = []
for i in range(rounds):
    loads.append(load())
    names = list(commands) if i % 2 == 0 else list(reversed(commands))
    for name in names:
        w, c = measure(name)
        wall[name].append(w)
        cpu[name].append(c)
loads.append(load())

w_ours, w_theirs = statistics.median(wall[ours_name]), statistics.median(wall[theirs_name])
c_ours, c_theirs = statistics.median(cpu[ours_name]), statistics.median(cpu[theirs_name])
w_ratio, c_ratio = w_ours / w_theirs, c_ours / c_theirs
verdict = "ok" if max(w_ratio, c_ratio) <= target else "OVER TARGET"
print(f"  {label} (medians of {rounds}, load {min(loads):.1f}-{max(loads):.1f})")
print(f"    wall  talvoru {w_ours:8.3f}s  {theirs_name} {w_theirs:8.3f}s  ratio {w_ratio:5.2f}")
print(f"    cpu   talvoru {c_ours:8.3f}s  {theirs_name} {c_theirs:8.3f}s  ratio {c_ratio:5.2f}  (target <= {target:g}) {verdict}")
