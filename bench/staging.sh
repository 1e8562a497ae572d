#!/usr/bin/env bash
# The staging commands beside git, through talvoru-invoke, in one run:
#   stage_paths of 10,000 changed paths   vs git add of the same paths        (target <= 1.2x)
#   apply_selection of 1,000 chosen lines  in a 50,000-line file              (target < 200 ms, whole process)
#     beside `git apply --cached` of the same patch.
# Interleaved rounds, medians; the index is put back (untimed) before each run.
# Arguments travel through `talvoru-invoke --stdin` (one request line), since
# one command-line argument is limited to 128 KiB.
#   BUILD_DIR  build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR  where the generated repositories are kept between runs (default /tmp/talvoru-bench)
#   ROUNDS     timed rounds per measurement (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "staging.sh: $INVOKE is missing (build the talvoru-invoke target)" >&2; exit 1; }
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=4294967295
mkdir -p "$BENCH_DIR"
exec python3 - "$INVOKE" "$BENCH_DIR" "${ROUNDS:-5}" <<'PY'
import json, os, statistics, subprocess, sys, time

invoke, bench_dir, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def git(repo, *args, data=None):
    subprocess.run(["git", "-C", repo, *args], input=data, check=True, stdout=subprocess.DEVNULL)

def fast_import(repo, files):
    out = bytearray(b"commit refs/heads/main\ncommitter C <c@example.com> 1500000000 +0000\ndata 4\nbase\n")
    for path, content in files.items():
        out += b"M 100644 inline %s\ndata %d\n%s\n" % (path.encode(), len(content), content)
    out += b"\n"
    git(repo, "fast-import", "--quiet", data=bytes(out))
    git(repo, "symbolic-ref", "HEAD", "refs/heads/main")
    git(repo, "reset", "-q", "--hard")

def timed(cmd, data, expect_ok=True):
    start = time.perf_counter()
    p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if expect_ok and (p.returncode != 0 or (cmd[0] == invoke and b'"exit":0' not in p.stdout)):
        raise SystemExit(f"{os.path.basename(cmd[0])} failed: {p.stdout[-300:]!r} {p.stderr[-300:]!r}")
    return took

def request(command, args):
    return (json.dumps({"command": command, "args": args}) + "\n").encode()

def compare(title, reset, ours, theirs):
    """ours/theirs: (cmd, stdin bytes). Medians of interleaved rounds."""
    o, g = [], []
    for i in range(rounds + 1):  # the first round warms caches for both
        reset(); a = timed(*ours)
        reset(); b = timed(*theirs)
        if i:
            o.append(a); g.append(b)
    return statistics.median(o), statistics.median(g)

def verdict(ok):
    return "ok" if ok else "OVER TARGET"

ok = True

# --- stage_paths: 10,000 modified files of a 20,000-file tree ---
repo = os.path.join(bench_dir, "staging-20k")
if not os.path.exists(os.path.join(repo, ".complete")):
    print(f"generating 20,000 files in {repo} ...", flush=True)
    subprocess.run(["rm", "-rf", repo], check=True)
    git(bench_dir, "init", "-q", repo)
    fast_import(repo, {f"d{i % 200:03}/file {i:05}.txt": b"content %d\n" % i for i in range(20000)})
    open(os.path.join(repo, ".complete"), "w").close()
paths = [f"d{i % 200:03}/file {i:05}.txt" for i in range(0, 20000, 2)]
for p in paths:
    with open(os.path.join(repo, p), "ab") as f:
        f.write(b"changed\n")
git(repo, "status", "--porcelain")  # settle the index's stat data once
reset = lambda: git(repo, "reset", "-q")
nul = b"".join(p.encode() + b"\0" for p in paths)
o, g = compare("stage_paths", reset,
               ([invoke, "--stdin"], request("stage_paths", {"repo": repo, "paths": paths, "opId": "b1"})),
               (["git", "-C", repo, "--literal-pathspecs", "add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"], nul))
r = o / g
ok &= r <= 1.2
print(f"  {'stage_paths 10,000 paths':32} talvoru {o*1000:8.1f} ms  git add {g*1000:8.1f} ms  ratio {r:5.2f}  (target <= 1.2) {verdict(r <= 1.2)}")
reset()

# --- apply_selection: 1,000 chosen lines of 2,000 changed in a 50,000-line file ---
repo = os.path.join(bench_dir, "staging-50k-lines")
lines = [f"line {i} of the big file" for i in range(1, 50001)]
if not os.path.exists(os.path.join(repo, ".complete")):
    subprocess.run(["rm", "-rf", repo], check=True)
    git(bench_dir, "init", "-q", repo)
    fast_import(repo, {"big.txt": ("\n".join(lines) + "\n").encode()})
    open(os.path.join(repo, ".complete"), "w").close()
changed = set(range(12, 50000, 25))  # 0-based line indexes; 2,000 one-line changes, hunks apart
new_lines = [l + " changed" if i in changed else l for i, l in enumerate(lines)]
with open(os.path.join(repo, "big.txt"), "w") as f:
    f.write("\n".join(new_lines) + "\n")
git(repo, "status", "--porcelain")
hunks, patch = [], ["diff --git a/big.txt b/big.txt\n--- a/big.txt\n+++ b/big.txt\n"]
chosen = 0
for n, i in enumerate(sorted(changed)):
    pick = n % 4 == 0  # every fourth change: its removal and its addition (2 lines)
    chosen += 2 * pick
    ctx_before, ctx_after = lines[i - 3:i], lines[i + 1:i + 4]
    rows = [{"kind": "context", "text": t, "noNewline": False, "selected": False} for t in ctx_before]
    rows += [{"kind": "removed", "text": lines[i], "noNewline": False, "selected": pick},
             {"kind": "added", "text": new_lines[i], "noNewline": False, "selected": pick}]
    rows += [{"kind": "context", "text": t, "noNewline": False, "selected": False} for t in ctx_after]
    hunks.append({"oldStart": i - 2, "oldLines": 7, "newStart": i - 2, "newLines": 7, "lines": rows})
    if pick:
        body = "".join(f" {t}\n" for t in ctx_before) + f"-{lines[i]}\n+{new_lines[i]}\n" + "".join(f" {t}\n" for t in ctx_after)
        patch.append(f"@@ -{i - 2},7 +{i - 2},7 @@\n{body}")
selection = {"path": "big.txt", "status": "modified", "lossy": False, "hunks": hunks}
reset = lambda: git(repo, "reset", "-q")
o, g = compare("apply_selection", reset,
               ([invoke, "--stdin"], request("apply_selection", {"repo": repo, "target": "stage", "selection": selection, "opId": "b2"})),
               (["git", "-C", repo, "apply", "--whitespace=nowarn", "--cached", "-"], "".join(patch).encode()))
ok &= o < 0.2
print(f"  {f'apply_selection {chosen:,} lines':32} talvoru {o*1000:8.1f} ms  git apply {g*1000:8.1f} ms  ratio {o/g:5.2f}  (target < 200 ms) {verdict(o < 0.2)}")
# The same request line refused at its first argument: what reading and
# parsing the request costs the tool before any staging code runs.
bad = {"repo": repo, "target": 0, "selection": selection, "opId": "b3"}
intake = statistics.median(timed([invoke, "--stdin"], request("apply_selection", bad), expect_ok=False) for _ in range(rounds))
print(f"  {'  of which request intake':32} talvoru {intake*1000:8.1f} ms  (the {len(request('apply_selection', bad)) / 1e6:.1f} MB request refused at `target`)")
reset()
git(repo, "checkout", "-q", "--", "big.txt")
sys.exit(0 if ok else 1)
PY
