#!/usr/bin/env bash
# The fetch command beside git, through talvoru-invoke, in one run:
#   fetch of a 100,000-object repository over a local path, streamed in
#   instalments (progress lines, the result last), vs plain `git fetch` of
#   the same into the same empty clone                         (target <= 1.1x)
# Interleaved rounds, medians; the receiving repository is made afresh
# (untimed) before each run, so both fetch every object.
#   BUILD_DIR  build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR  where the generated repository is kept between runs (default /tmp/talvoru-bench)
#   ROUNDS     timed rounds (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "fetch.sh: $INVOKE is missing (build the talvoru-invoke target)" >&2; exit 1; }
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
mkdir -p "$BENCH_DIR"
exec python3 - "$INVOKE" "$BENCH_DIR" "${ROUNDS:-5}" <<'PY'
import json, os, statistics, subprocess, sys, time

invoke, bench_dir, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
COMMITS = 25000  # each: a blob, a folder's tree, the root tree, the commit

def git(repo, *args, data=None):
    return subprocess.run(["git", "-C", repo, *args], input=data, check=True, stdout=subprocess.PIPE).stdout

source = os.path.join(bench_dir, "fetch-100k")
if not os.path.exists(os.path.join(source, ".git", "complete")):
    print(f"generating {COMMITS} commits in {source} ...", flush=True)
    subprocess.run(["rm", "-rf", source], check=True)
    git(bench_dir, "init", "-q", source)
    out = bytearray()
    for i in range(COMMITS):
        out += b"commit refs/heads/main\ncommitter C <c@example.com> %d +0000\ndata 8\nc %05d\n" % (1500000000 + i, i)
        content = b"version %d\n" % i
        out += b"M 100644 inline d%03d/file.txt\ndata %d\n%s\n" % (i % 100, len(content), content)
    git(source, "fast-import", "--quiet", data=bytes(out))
    git(source, "symbolic-ref", "HEAD", "refs/heads/main")
    git(source, "repack", "-adq")
    open(os.path.join(source, ".git", "complete"), "w").close()
objects = sum(int(l.split()[1]) for l in git(source, "count-objects", "-v").decode().splitlines()
              if l.startswith(("count:", "in-pack:")))

target = os.path.join(bench_dir, "fetch-target")

def fresh_target():
    subprocess.run(["rm", "-rf", target], check=True)
    git(bench_dir, "init", "-q", target)
    git(target, "remote", "add", "origin", source)

def timed(cmd):
    fresh_target()
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f"{os.path.basename(cmd[0])} failed: {p.stdout[-300:]!r} {p.stderr[-300:]!r}")
    if git(target, "rev-parse", "refs/remotes/origin/main") != git(source, "rev-parse", "main"):
        raise SystemExit(f"{os.path.basename(cmd[0])} did not fetch main")
    return took, p.stdout

ours = [invoke, "fetch", json.dumps({"repo": target, "remote": "origin", "prune": False, "batch": True, "opId": "b1"})]
theirs = ["git", "-C", target, "fetch", "origin"]
# git's own cost of counting progress into a pipe, shown beside (not judged).
theirs_progress = ["git", "-C", target, "fetch", "--progress", "origin"]
o, g, gp, pages = [], [], [], 0
for i in range(rounds + 1):  # the first round warms caches for all
    a, out = timed(ours)
    b, _ = timed(theirs)
    c, _ = timed(theirs_progress)
    pages = out.count(b'"kind":"page"')
    if i:
        o.append(a); g.append(b); gp.append(c)
mo, mg, mgp = statistics.median(o), statistics.median(g), statistics.median(gp)
r = mo / mg
print(f"fetch of {objects} objects over a local path, {pages} pages streamed, medians of {rounds}:")
print(f"  {'fetch (streamed)':34} talvoru {mo:8.3f}s  git {mg:8.3f}s  ratio {r:5.2f}  (target <= 1.1) "
      f"{'ok' if r <= 1.1 else 'OVER TARGET'}")
print(f"  {'  git fetch --progress alone':34} {'':8} {'':8}  git {mgp:8.3f}s  ratio {mo / mgp:5.2f}  "
      f"(ours beside git's own progress run)")
subprocess.run(["rm", "-rf", target], check=True)
sys.exit(0 if r <= 1.1 else 1)
PY
