#!/usr/bin/env bash
# The diff command beside git on generated repositories, in one run:
#  1. the whole stream of a range of ~3,000 changed files and ~300,000 changed
#     lines against `git diff -M A B` writing the full patch (target: at most
#     2x; the first instalment must come before git has finished), and the
#     same range listed without hunks (what the compare list asks) against
#     `git diff -M --numstat` (target: at most 1x);
#  2. the working-tree diff of a 100,000-file tree with 20 changed files
#     against `git diff HEAD` (target: at most 1x);
#  3. the changes screen's unstaged list (the work tree against the index) of
#     a tree whose 20,000 files all changed: the first instalment against
#     `git status --porcelain=v2` (what listing them takes at the least;
#     target: at most 1.5x, and under 1 s), the whole stream against `git diff`
#     (target: at most 1x), and the list without hunks against
#     `git diff --numstat` (target: at most 1x); then 50,000 untracked files in
#     500 folders listed against `git status --porcelain=v2 -uall` (target:
#     at most 1.2x), and again with a .gitignore ignoring nine in ten of them
#     (target: at most 1x);
#  4. a commit adding one 20 MB text file of 368,640 lines: the whole stream
#     (every line sent) against `git show` (target: at most 1x), with the peak
#     memory of both; then the same file new in the working tree (added with
#     intent to add) against `git diff`, and staged against `git diff --cached`;
#  5. a 200 MB binary file (BINARY_MB) added, modified and deleted: in a
#     commit (checked out) against `git show`, staged against `git diff
#     --cached`, in the work tree against `git diff` (target: at most 1x
#     each), peak memory beside.
# Env: BUILD_DIR (default build), ROUNDS (default 5), WT_FILES (default 100000),
# CHANGED_FILES (default 20000), UNTRACKED_FILES (default 50000), BENCH_DIR
# (where the generated repositories are kept between runs), CASES (default
# "range tree changes untracked ignored large binary": which to run),
# BINARY_MB (default 200).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
mkdir -p "$BENCH_DIR"
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
INVOKE="$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "no $INVOKE: build talvoru-invoke first" >&2; exit 1; }
exec python3 - "$INVOKE" "${ROUNDS:-5}" "${WT_FILES:-100000}" \
  "${CASES:-range tree changes untracked ignored large binary}" \
  "${CHANGED_FILES:-20000}" "${BINARY_MB:-200}" "${UNTRACKED_FILES:-50000}" <<'PY'
import json, os, resource, shutil, statistics, subprocess, sys, tempfile, time

invoke, rounds, wt_files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cases = sys.argv[4].split()
changed_files = int(sys.argv[5])
binary_mb = int(sys.argv[6])
untracked_files = int(sys.argv[7])
env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="talvoru-bench-home"))
OPTIONS = {"renames": True, "similarity": 50, "context": 3, "intraLine": True}
LIST_OPTIONS = dict(OPTIONS, hunks=False)

def git(repo, *args, data=None):
    subprocess.run(["git", "-C", repo, *args], input=data, check=True, env=env, stdout=subprocess.DEVNULL)

def fast_import(repo, commits):
    """commits: list of (message, {path: bytes}) applied on refs/heads/main."""
    out = bytearray()
    for n, (message, files) in enumerate(commits):
        out += b"commit refs/heads/main\ncommitter B <b@b> %d +0000\ndata %d\n%s\n" % (1700000000 + n, len(message), message.encode())
        for path, content in files.items():
            out += b"M 100644 inline %s\ndata %d\n%s\n" % (path.encode(), len(content), content)
        out += b"\n"
    git(repo, "fast-import", "--quiet", data=bytes(out))

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def timed(cmd):
    """(wall seconds, seconds to the first line, CPU seconds of the child).
    The output is read in blocks, not lines: Python's readline spends about
    8 ns a byte on a line of tens of megabytes (one instalment of a large
    file), several times its cost on git's short lines, and would time this
    reader rather than the command."""
    cpu_start = cpu()
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, env=env, bufsize=0)
    first = None
    while block := os.read(p.stdout.fileno(), 1 << 20):
        if first is None and b"\n" in block:
            first = time.perf_counter() - start
    p.stdout.close()
    p.wait()
    if p.returncode != 0:
        raise SystemExit(f"{cmd[:3]} failed with {p.returncode}")
    return time.perf_counter() - start, first, cpu() - cpu_start

def compare(title, ours_cmd, git_cmd, target):
    ours, firsts, theirs, ours_cpu, git_cpu = [], [], [], [], []
    timed(ours_cmd), timed(git_cmd)  # warm caches alike
    for _ in range(rounds):  # interleaved so a busy machine slows both alike
        total, first, c = timed(ours_cmd)
        ours.append(total)
        firsts.append(first)
        ours_cpu.append(c)
        total, _, c = timed(git_cmd)
        theirs.append(total)
        git_cpu.append(c)
    o, g, f = statistics.median(ours), statistics.median(theirs), statistics.median(firsts)
    oc, gc = statistics.median(ours_cpu), statistics.median(git_cpu)
    print(f"{title}\n  wall: talvoru {o*1000:8.1f} ms (first page {f*1000:.1f} ms)   git {g*1000:8.1f} ms   "
          f"ratio {o/g:.2f} (target <= {target})   first page before git finished: {'yes' if f < g else 'NO'}\n"
          f"  cpu:  talvoru {oc*1000:8.1f} ms   git {gc*1000:8.1f} ms   ratio {oc/gc:.2f}")
    return o / g <= target

def peak_mib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True).stderr.decode().split()
    return int(out[-1]) / 1024

def fresh(repo):
    """True when `repo` must be generated (again); it is then created empty."""
    if os.path.exists(os.path.join(repo, ".git", "bench-complete")):
        return False
    shutil.rmtree(repo, ignore_errors=True)
    git(os.path.dirname(repo), "init", "-q", "-b", "main", repo)
    return True

def complete(repo):
    open(os.path.join(repo, ".git", "bench-complete"), "w").close()

ok = True
root = os.environ["BENCH_DIR"]
# 1. A range: 4,000 files, 3,000 of them with 50 of 100 lines changed.
repo = os.path.join(root, "diff-range")
if "range" in cases and fresh(repo):
    print(f"generating the range in {repo} ...", flush=True)
    base = {f"src/m{i // 100}/f{i}.txt": b"".join(b"line %d of file %d\n" % (l, i) for l in range(100)) for i in range(4000)}
    changed = {}
    for i in range(3000):
        path = f"src/m{i // 100}/f{i}.txt"
        changed[path] = b"".join((b"line %d of file %d\n" if l % 2 else b"LINE %d OF FILE %d changed\n") % (l, i) for l in range(100))
    fast_import(repo, [("base", base), ("change", changed)])
    complete(repo)
args = json.dumps({"repo": repo, "target": {"kind": "commits", "from": "main~1", "to": "main"}, "options": OPTIONS})
if "range" in cases:
    ok &= compare("range of 3,000 files / 300,000 changed lines (whole stream vs git diff -M A B)",
                  [invoke, "diff", args], ["git", "-C", repo, "diff", "-M", "main~1", "main"], 2.0)
    listed = json.dumps({"repo": repo, "target": {"kind": "commits", "from": "main~1", "to": "main"},
                         "options": LIST_OPTIONS})
    ok &= compare("the same range listed without hunks (vs git diff -M --numstat A B)", [invoke, "diff", listed],
                  ["git", "-C", repo, "diff", "-M", "--numstat", "main~1", "main"], 1.0)

# 2. A working tree of WT_FILES files with 20 changed.
repo = os.path.join(root, f"diff-tree-{wt_files}")
if "tree" in cases and fresh(repo):
    print(f"generating the working tree in {repo} ...", flush=True)
    fast_import(repo, [("base", {f"d{i // 1000}/f{i}.txt": b"content %d\n" % i for i in range(wt_files)})])
    git(repo, "checkout", "-q", "-f", "main")
    for i in range(0, wt_files, wt_files // 20):
        with open(os.path.join(repo, f"d{i // 1000}/f{i}.txt"), "ab") as f:
            f.write(b"changed\n")
    complete(repo)
args = json.dumps({"repo": repo, "target": {"kind": "working-tree", "base": "head"}, "options": OPTIONS})
if "tree" in cases:
    git(repo, "status", "--porcelain")  # refresh the index once, for both
    ok &= compare(f"working tree of {wt_files:,} files with 20 changed (vs git diff HEAD)",
                  [invoke, "diff", args], ["git", "-C", repo, "diff", "HEAD"], 1.0)

def first_page_compare(title, ours_cmd, git_cmd, target, limit):
    """Our first page against the whole of git's command, interleaved."""
    firsts, theirs = [], []
    timed(ours_cmd), timed(git_cmd)
    for _ in range(rounds):
        firsts.append(timed(ours_cmd)[1])
        theirs.append(timed(git_cmd)[0])
    f, g = statistics.median(firsts), statistics.median(theirs)
    print(f"{title}\n  wall: talvoru first page {f*1000:8.1f} ms   git {g*1000:8.1f} ms   ratio {f/g:.2f} "
          f"(target <= {target}, and under {limit*1000:.0f} ms: {'yes' if f < limit else 'NO'})")
    return f / g <= target and f < limit

# 3. The changes screen's unstaged list: every file of the tree changed.
repo = os.path.join(root, f"diff-changes-{changed_files}")
if "changes" in cases and fresh(repo):
    print(f"generating the changed tree in {repo} ...", flush=True)
    fast_import(repo, [("base", {f"d{i // 200}/f{i % 200}.txt": b"%d/%d\nsame\n" % (i // 200, i % 200) for i in range(changed_files)})])
    git(repo, "checkout", "-q", "-f", "main")
    for i in range(changed_files):
        with open(os.path.join(repo, f"d{i // 200}/f{i % 200}.txt"), "ab") as f:
            f.write(b"more\n")
    complete(repo)
args = json.dumps({"repo": repo, "target": {"kind": "working-tree", "base": "index"}, "options": OPTIONS})
if "changes" in cases:
    git(repo, "status", "--porcelain")  # refresh the index once, for both
    status = ["git", "-C", repo, "status", "--porcelain=v2", "-z", "--untracked-files=all"]
    ok &= first_page_compare(f"changes list of {changed_files:,} changed files, first page (vs git status --porcelain=v2)",
                             [invoke, "diff", args], status, 1.5, 1.0)
    ok &= compare(f"changes list of {changed_files:,} changed files, whole stream (vs git diff)",
                  [invoke, "diff", args], ["git", "-C", repo, "diff"], 1.0)
    # What the changes screen asks for: the list without hunks, every file's counts.
    listed = json.dumps({"repo": repo, "target": {"kind": "working-tree", "base": "index"}, "options": LIST_OPTIONS})
    numstat = ["git", "-C", repo, "diff", "--numstat"]
    ok &= compare(f"changes list of {changed_files:,} changed files, no hunks (vs git diff --numstat)",
                  [invoke, "diff", listed], numstat, 1.0)
    print(f"  peak memory: talvoru {peak_mib([invoke, 'diff', listed]):.0f} MiB   git {peak_mib(numstat):.0f} MiB")

# 3b. The changes list of untracked files only: UNTRACKED_FILES new files in
# 500 folders beside a few tracked ones, against git's status of them; then
# with a .gitignore that ignores nine files in ten (by their extension, in
# every folder).
for case, ignored in (("untracked", False), ("ignored", True)):
    if case not in cases:
        continue
    repo = os.path.join(root, f"diff-{case}-{untracked_files}")
    if fresh(repo):
        print(f"generating {untracked_files:,} untracked files in {repo} ...", flush=True)
        files = {"README": b"readme\n"}
        if ignored:
            files[".gitignore"] = b"*.tmp\n"
        fast_import(repo, [("base", files)])
        git(repo, "checkout", "-q", "-f", "main")
        per_folder = max(1, untracked_files // 500)
        for i in range(untracked_files):
            folder = os.path.join(repo, f"u{i // per_folder:03}")
            if i % per_folder == 0:
                os.makedirs(folder, exist_ok=True)
            name = f"f{i % per_folder:03}" + (".tmp" if ignored and i % 10 else ".txt")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"untracked %d\nsecond line\n" % i)
        complete(repo)
    listed = json.dumps({"repo": repo, "target": {"kind": "working-tree", "base": "index"}, "options": LIST_OPTIONS})
    status = ["git", "-C", repo, "status", "--porcelain=v2", "-z", "--untracked-files=all"]
    git(repo, "status", "--porcelain")  # refresh the index once, for both
    what = "a .gitignore ignoring 9 in 10 of them" if ignored else "no ignore file"
    ok &= compare(f"changes list of {untracked_files:,} untracked files in 500 folders, {what} "
                  "(vs git status --porcelain=v2 -uall)", [invoke, "diff", listed], status, 1.0 if ignored else 1.2)
    print(f"  peak memory: talvoru {peak_mib([invoke, 'diff', listed]):.0f} MiB   git {peak_mib(status):.0f} MiB")

# 4. One commit adding a 20 MB file of 368,640 lines.
repo = os.path.join(root, "diff-large-file")
if "large" in cases and fresh(repo):
    print(f"generating the large file in {repo} ...", flush=True)
    lines = b"".join(b"    value_%06d = compute(item_%03d, \"text %05d\") + %d;\n" % (i, i % 977, i * 7919 % 100003, i % 10)
                     for i in range(368640))
    fast_import(repo, [("base", {"README": b"readme\n"}), ("add the large file", {"data/large.txt": lines})])
    complete(repo)
args = json.dumps({"repo": repo, "target": {"kind": "commit", "hash": "main"}, "options": OPTIONS})
if "large" in cases:
    size = int(subprocess.run(["git", "-C", repo, "cat-file", "-s", "main:data/large.txt"], env=env,
                              capture_output=True, check=True).stdout)
    show = ["git", "-C", repo, "show", "main"]
    ok &= compare(f"a commit adding one file of {size / 1048576:.1f} MB, 368,640 lines, whole stream (vs git show)",
                  [invoke, "diff", args], show, 1.0)
    print(f"  peak memory: talvoru {peak_mib([invoke, 'diff', args]):.0f} MiB   git {peak_mib(show):.0f} MiB   "
          f"(git --numstat {peak_mib(['git', '-C', repo, 'show', '--numstat', 'main']):.0f} MiB)")

# 5. The same file in a working tree: staged as data/staged.txt, and new with
# intent to add as data/unstaged.txt, so that each diff holds one of them.
repo = os.path.join(root, "diff-large-worktree")
if "large" in cases and fresh(repo):
    print(f"generating the large working-tree file in {repo} ...", flush=True)
    fast_import(repo, [("base", {"README": b"readme\n"})])
    git(repo, "checkout", "-q", "-f", "main")
    lines = subprocess.run(["git", "-C", os.path.join(root, "diff-large-file"), "cat-file", "blob", "main:data/large.txt"],
                           env=env, capture_output=True, check=True).stdout
    os.makedirs(os.path.join(repo, "data"), exist_ok=True)
    for name in ("staged.txt", "unstaged.txt"):
        with open(os.path.join(repo, "data", name), "wb") as f:
            f.write(lines)
    git(repo, "add", "data/staged.txt")
    git(repo, "add", "-N", "data/unstaged.txt")
    complete(repo)
if "large" in cases:
    git(repo, "status", "--porcelain")  # refresh the index once, for both
    for title, target, git_args in (
            ("unstaged, new with intent to add (vs git diff)", {"kind": "working-tree", "base": "index"}, ["diff"]),
            ("staged (vs git diff --cached)", {"kind": "index"}, ["diff", "--cached"])):
        args = json.dumps({"repo": repo, "target": target, "options": OPTIONS})
        ours, theirs = [invoke, "diff", args], ["git", "-C", repo, *git_args]
        ok &= compare(f"the same file {title}", ours, theirs, 1.0)
        print(f"  peak memory: talvoru {peak_mib(ours):.0f} MiB   git {peak_mib(theirs):.0f} MiB")

# 6. A binary file of BINARY_MB MB: added (tag v1), modified (v2) and
# deleted (v3), each in a commit (checked out, as when the latest commit is
# looked at), staged and in the work tree.
repo = os.path.join(root, f"diff-binary-{binary_mb}")
if "binary" in cases and fresh(repo):
    print(f"generating the binary file in {repo} ...", flush=True)
    first = os.urandom(binary_mb << 20)
    second = first[:1 << 20] + os.urandom(4096) + first[(1 << 20) + 4096:]
    fast_import(repo, [("base", {"README": b"readme\n"}), ("add", {"big.bin": first}), ("modify", {"big.bin": second})])
    out = b"commit refs/heads/main\ncommitter B <b@b> 1700000003 +0000\ndata 6\ndelete\nfrom refs/heads/main^0\nD big.bin\n\n"
    git(repo, "fast-import", "--quiet", data=out)
    for n in range(4):
        git(repo, "tag", f"v{n}", f"main~{3 - n}")
    complete(repo)

def binary_state(place, change):
    """Leaves HEAD (detached), the index and the work tree so that `place` holds `change` of big.bin."""
    before, after = {"added": ("v0", "v1"), "modified": ("v1", "v2"), "deleted": ("v2", "v3")}[change]
    if place == "commit":
        git(repo, "checkout", "-q", "-f", "--detach", after)
    elif place == "index":
        git(repo, "checkout", "-q", "-f", "--detach", after)
        git(repo, "reset", "-q", "--soft", before)
    else:
        git(repo, "checkout", "-q", "-f", "--detach", before)
        path = os.path.join(repo, "big.bin")
        if change == "deleted":
            os.remove(path)
        else:
            content = subprocess.run(["git", "-C", repo, "cat-file", "blob", f"{after}:big.bin"], env=env,
                                     capture_output=True, check=True).stdout
            with open(path, "wb") as f:
                f.write(content)
            if change == "added":
                git(repo, "add", "-N", "big.bin")
    git(repo, "status", "--porcelain")  # refresh the index once, for both

if "binary" in cases:
    for change in ("added", "modified", "deleted"):
        rev = {"added": "v1", "modified": "v2", "deleted": "v3"}[change]
        places = (("in a commit (vs git show)", "commit", {"kind": "commit", "hash": rev}, ["show", rev]),
                  ("staged (vs git diff --cached)", "index", {"kind": "index"}, ["diff", "--cached"]),
                  ("in the work tree (vs git diff)", "work", {"kind": "working-tree", "base": "index"}, ["diff"]))
        for title, place, target, git_args in places:
            binary_state(place, change)
            args = json.dumps({"repo": repo, "target": target, "options": OPTIONS})
            ours, theirs = [invoke, "diff", args], ["git", "-C", repo, *git_args]
            ok &= compare(f"a {binary_mb} MB binary file {change} {title}", ours, theirs, 1.0)
            print(f"  peak memory: talvoru {peak_mib(ours):.0f} MiB   git {peak_mib(theirs):.0f} MiB")
sys.exit(0 if ok else 1)
PY
