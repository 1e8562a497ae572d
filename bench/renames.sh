#!/usr/bin/env bash
# Rename detection on a range the size of two releases of a long-lived C
# project, beside git, in one run: a generated history (git fast-import, then
# repacked as a real repository is) whose range adds, deletes, renames with
# edits and modifies thousands of files. The whole `diff` stream through
# talvoru-invoke (renames at 50%) against `git diff -M50% -l0` (exhaustive, as
# ours is) and `git diff -M50%`, each writing every file's patch; medians of
# wall time, peak memory beside them (target: at most 1x git -l0), and ours
# with renames off, which tells the detection's share. Then the rename pairs
# and their similarity, ours against git -l0's.
# Then a folder moved whole, its files unchanged (MOVED files, default 20,000
# and 30,000): the compare list (renames at 50%, no hunks) against
# `git diff -M50% -l0 --numstat`, peak memory beside (target: at most 1x).
# Env: BUILD_DIR (default build), ROUNDS (default 3), BENCH_DIR (where the
# repository is kept between runs), ADDED, DELETED, RENAMED, MODIFIED (the
# range's shape; defaults 2100, 1000, 1500, 2300), MOVED ("0" leaves the
# moved folders out).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
mkdir -p "$BENCH_DIR"
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
INVOKE="$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "no $INVOKE: build talvoru-invoke first" >&2; exit 1; }
exec python3 - "$INVOKE" "${ROUNDS:-3}" "${ADDED:-2100}" "${DELETED:-1000}" "${RENAMED:-1500}" "${MODIFIED:-2300}" \
  "${MOVED:-20000 30000}" <<'PY'
import json, os, random, shutil, statistics, subprocess, sys, tempfile, time

invoke, rounds = sys.argv[1], int(sys.argv[2])
added, deleted, renamed, modified = map(int, sys.argv[3:7])
moved_sizes = [int(n) for n in sys.argv[7].split() if int(n) > 0]
env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="talvoru-bench-home"))

rng = random.Random(82)
WORDS = ["buf", "len", "ctx", "node", "dev", "page", "entry", "flags", "list", "lock", "state", "count", "priv",
         "head", "next", "data", "size", "offset", "index", "queue", "irq", "map", "ops", "info", "desc", "ret"]
COMMON = [b"", b"\treturn 0;", b"\t}", b"}", b"{", b"\tint ret;", b"\t\treturn -EINVAL;", b"\tif (!priv)",
          b"\t\tgoto out;", b"out:", b"\treturn ret;", b"\tunsigned long flags;", b"\tbreak;", b"\t} else {"]
LICENSE = [b"// SPDX-License-Identifier: GPL-2.0", b"/*", b" * Generated for the rename benchmark.", b" */",
           b"#include <linux/kernel.h>", b"#include <linux/module.h>", b""]

def line():
    r = rng.random()
    if r < 0.3:
        return rng.choice(COMMON)
    w = rng.sample(WORDS, 3)
    n = rng.randrange(100000)
    if r < 0.55:
        return b"\t%s->%s = %s_%d(%s);" % (w[0].encode(), w[1].encode(), w[2].encode(), n, w[0].encode())
    if r < 0.75:
        return b"\tif (%s->%s & 0x%x)" % (w[0].encode(), w[1].encode(), n)
    if r < 0.9:
        return b"static int %s_%s_%d(struct %s *%s)" % (w[0].encode(), w[1].encode(), n, w[2].encode(), w[0].encode())
    return b"\t/* %s %s %d */" % (w[0].encode(), w[2].encode(), n)

def new_file():
    return LICENSE + [line() for _ in range(rng.randrange(40, 700))]

def edited(lines, share):
    out = list(lines)
    for _ in range(int(len(out) * share)):
        k = rng.randrange(len(LICENSE), len(out))
        op = rng.random()
        if op < 0.5:
            out[k] = line()
        elif op < 0.75:
            out.insert(k, line())
        elif len(out) > len(LICENSE) + 1:
            del out[k]
    return out

def text(lines):
    return b"\n".join(lines) + b"\n"

def make_range(repo, env, added, deleted, renamed, modified, kept=3000):
    """Commit `base` (tag) with every file, then main three commits on, with the range's changes."""
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env, stdout=subprocess.DEVNULL)
    total = kept + modified + deleted + renamed
    files = {f"drivers/d{i % 97}/f{i}.c": new_file() for i in range(total)}
    paths = list(files)
    rng.shuffle(paths)
    mod, dele, ren = paths[:modified], paths[modified:modified + deleted], paths[modified + deleted:][:renamed]
    out = bytearray()
    def commit(n, changes, deletes=()):
        nonlocal out
        out += b"commit refs/heads/main\nmark :%d\ncommitter B <b@b> %d +0000\ndata 2\nc%d\n" % (n, 1700000000 + n, n)
        for path in deletes:
            out += b"D %s\n" % path.encode()
        for path, lines in changes.items():
            content = text(lines)
            out += b"M 100644 inline %s\ndata %d\n%s\n" % (path.encode(), len(content), content)
        out += b"\n"
    commit(1, files)
    out += b"reset refs/tags/base\nfrom :1\n\n"
    steps = [({}, []) for _ in range(3)]
    for path in mod:
        steps[rng.randrange(3)][0][path] = edited(files[path], rng.uniform(0.02, 0.2))
    for path in dele:
        steps[rng.randrange(3)][1].append(path)
    for n, path in enumerate(ren):
        step = steps[rng.randrange(3)]
        folder, name = path.rsplit("/", 1)
        new = f"lib/moved{n % 31}/{name}" if n % 3 == 0 else f"{folder}/renamed{n}.c"
        step[0][new] = edited(files[path], rng.choice([0.0, 0.05, 0.1, 0.2, 0.3, 0.45, 0.6]))
        step[1].append(path)
    for n in range(added):
        steps[rng.randrange(3)][0][f"drivers/new{n % 53}/n{n}.c"] = new_file()
    for n, (changes, deletes) in enumerate(steps):
        commit(2 + n, changes, deletes)
    subprocess.run(["git", "-C", repo, "fast-import", "--quiet"], input=bytes(out), check=True, env=env)

def git(repo, *args, data=None):
    subprocess.run(["git", "-C", repo, *args], input=data, check=True, env=env, stdout=subprocess.DEVNULL)

def timed(cmd):
    """(wall seconds, peak resident KiB) of one run whose output is read and dropped."""
    # The peak is taken by /usr/bin/time: a child forked from this process
    # straight away would count the generated history this process still
    # holds as its own peak.
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, *cmd], stdout=subprocess.PIPE, env=env)
        while p.stdout.read(1 << 16):
            pass
        if p.wait() != 0:
            raise SystemExit(f"{cmd[:3]} failed with {p.returncode}")
        return time.perf_counter() - start, int(peak.read().split()[-1])

root = os.environ["BENCH_DIR"]
repo = os.path.join(root, f"renames-{added}-{deleted}-{renamed}-{modified}")
if not os.path.exists(os.path.join(repo, ".git", "bench-complete")):
    print(f"generating the range in {repo} ...", flush=True)
    shutil.rmtree(repo, ignore_errors=True)
    make_range(repo, env, added=added, deleted=deleted, renamed=renamed, modified=modified)
    git(repo, "repack", "-adq", "--depth=50", "--window=10")
    open(os.path.join(repo, ".git", "bench-complete"), "w").close()

def ours(renames):
    options = {"renames": renames, "similarity": 50, "context": 3, "intraLine": True}
    return [invoke, "diff", json.dumps({"repo": repo, "target": {"kind": "commits", "from": "base", "to": "main"},
                                        "options": options})]
ours_cmd, ours_off = ours(True), ours(False)
git_l0 = ["git", "-C", repo, "diff", "-M50%", "-l0", "base", "main"]
git_default = ["git", "-C", repo, "diff", "-M50%", "base", "main"]
commands = (("talvoru", ours_cmd), ("git -l0", git_l0), ("git", git_default), ("renames off", ours_off))
runs = {name: [] for name, _ in commands}
for _, cmd in commands:
    timed(cmd)  # warm caches alike
for _ in range(rounds):  # interleaved so a busy machine slows all alike
    for name, cmd in commands:
        runs[name].append(timed(cmd))

def median(name, i):
    return statistics.median(r[i] for r in runs[name])

ours, ours_mem = median("talvoru", 0), median("talvoru", 1)
changed = subprocess.run(["git", "-C", repo, "diff", "--no-renames", "--shortstat", "base", "main"], env=env,
                         capture_output=True, text=True).stdout.strip()
print(f"range with renames ({changed}; whole stream, every patch)")
ok = True
for name in ("git -l0", "git"):
    g, g_mem = median(name, 0), median(name, 1)
    r = ours / g
    print(f"  vs {name + ' -M50%':14} talvoru {ours:7.2f} s {ours_mem / 1024:7.1f} MiB   {name} {g:7.2f} s "
          f"{g_mem / 1024:7.1f} MiB   ratio {r:5.2f}  memory {ours_mem / g_mem:5.2f}"
          f"{'  (target <= 1)' if name == 'git -l0' else ''}")
    if name == "git -l0":
        ok &= r <= 1.0
off = median("renames off", 0)
print(f"  talvoru with renames off {off:7.2f} s: {ours - off:.2f} s of the stream is rename detection")

# The pairs: ours from the stream, git's from --raw (similarity in percent).
out = subprocess.run(ours_cmd, env=env, capture_output=True, text=True, check=True).stdout
ours_pairs = {}
for line in out.splitlines():
    for f in json.loads(line).get("data", {}).get("files", []):
        if f["status"] == "renamed":
            ours_pairs[f["path"]] = (f["oldPath"], f["similarity"])
raw = subprocess.run(git_l0[:-2] + ["--raw", "-z", "base", "main"], env=env, capture_output=True, check=True).stdout
fields = raw.split(b"\0")
git_pairs, i = {}, 0
while i < len(fields) - 1:
    status = fields[i].split()[-1].decode()
    if status.startswith("R"):
        git_pairs[fields[i + 2].decode()] = (fields[i + 1].decode(), int(status[1:]))
        i += 3
    else:
        i += 2
same = sum(1 for k, v in git_pairs.items() if ours_pairs.get(k) == v)
print(f"  renames: git -l0 {len(git_pairs)}, talvoru {len(ours_pairs)}, same pair and similarity {same}")
for k in sorted(set(git_pairs) | set(ours_pairs)):
    if git_pairs.get(k) != ours_pairs.get(k):
        print(f"    {k}: git {git_pairs.get(k)} talvoru {ours_pairs.get(k)}")

def moved_folder(n):
    """Commit `base` with n files under src/, then main with src/ moved to lib/src/."""
    repo = os.path.join(root, f"renames-moved-{n}")
    if os.path.exists(os.path.join(repo, ".git", "bench-complete")):
        return repo
    print(f"generating the moved folder in {repo} ...", flush=True)
    shutil.rmtree(repo, ignore_errors=True)
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env, stdout=subprocess.DEVNULL)
    out = bytearray(b"commit refs/heads/main\nmark :1\ncommitter B <b@b> 1700000000 +0000\ndata 5\nbase\n")
    for i in range(n):
        content = b"".join(b"/* file %d, line %d */\nint f%d_%d(void);\n" % (i, k, i, k) for k in range(i % 7 + 3))
        out += b"M 100644 inline src/d%d/f%d.c\ndata %d\n%s\n" % (i // 500, i, len(content), content)
    out += b"\nreset refs/tags/base\nfrom :1\n\n"
    out += b"commit refs/heads/main\nmark :2\ncommitter B <b@b> 1700000001 +0000\ndata 6\nmoved\nfrom :1\n"
    out += b"R src lib/src\n\n"
    subprocess.run(["git", "-C", repo, "fast-import", "--quiet"], input=bytes(out), check=True, env=env)
    git(repo, "repack", "-adq")
    open(os.path.join(repo, ".git", "bench-complete"), "w").close()
    return repo

for n in moved_sizes:
    repo = moved_folder(n)
    options = {"renames": True, "similarity": 50, "context": 3, "intraLine": True, "hunks": False}
    ours_cmd = [invoke, "diff", json.dumps({"repo": repo, "target": {"kind": "commits", "from": "base", "to": "main"},
                                            "options": options})]
    git_cmd = ["git", "-C", repo, "diff", "-M50%", "-l0", "--numstat", "base", "main"]
    times = {"talvoru": [], "git": []}
    timed(ours_cmd), timed(git_cmd)  # warm caches alike
    for _ in range(rounds):
        times["talvoru"].append(timed(ours_cmd))
        times["git"].append(timed(git_cmd))
    o, o_mem = (statistics.median(r[i] for r in times["talvoru"]) for i in (0, 1))
    g, g_mem = (statistics.median(r[i] for r in times["git"]) for i in (0, 1))
    out = subprocess.run(ours_cmd, env=env, capture_output=True, text=True, check=True).stdout
    ours_renamed = sum(1 for line in out.splitlines() for f in json.loads(line).get("data", {}).get("files", [])
                       if f["status"] == "renamed")
    git_renamed = subprocess.run(git_cmd, env=env, capture_output=True, text=True, check=True).stdout.count("=>")
    print(f"a folder of {n:,} files moved (compare list, no hunks, vs git diff -M50% -l0 --numstat)\n"
          f"  talvoru {o:7.2f} s {o_mem / 1024:7.1f} MiB   git {g:7.2f} s {g_mem / 1024:7.1f} MiB   ratio {o / g:5.2f}"
          f"  memory {o_mem / g_mem:5.2f}  (target <= 1)   renames: talvoru {ours_renamed:,} git {git_renamed:,}")
    ok &= o / g <= 1.0 and ours_renamed == git_renamed
sys.exit(0 if ok else 1)
PY
