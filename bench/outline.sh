#!/usr/bin/env bash
# The symbol outline of a 10,000-line file through talvoru-invoke:
#   file_symbols on TypeScript, Rust and C# files of 10,000 lines, from the
#   working tree and from HEAD (target < 50 ms a request: read, parse, walk,
#   answer), and the whole process of one such call, start-up included.
# Requests run one after another in one `talvoru-invoke --stdin` process; the
# first of each file is not counted (it opens the repository). Medians.
# bench_outline (bench/outline.cpp) times the parse and walk alone, per grammar.
#   BUILD_DIR  build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR  where the generated repository is kept between runs (default /tmp/talvoru-bench)
#   ROUNDS     timed requests per file and source (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "outline.sh: $INVOKE is missing (build the talvoru-invoke target)" >&2; exit 1; }
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
mkdir -p "$BENCH_DIR"
exec python3 - "$INVOKE" "$BENCH_DIR" "${ROUNDS:-9}" <<'PY'
import json, os, statistics, subprocess, sys, time

invoke, bench_dir, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
LINES = 10_000
TARGET = 0.050

def repeated(prologue, block):
    """The block (with {0} as its number) repeated to LINES lines."""
    text, i = prologue, 0
    while text.count("\n") + block.count("\n") <= LINES:
        text += block.format(i)
        i += 1
    return text + "\n" * (LINES - text.count("\n"))

files = {
    "src/service.ts": repeated("", "export class Service{0} {{\n  private count = 0;\n  run(a: number): number {{\n"
                                    "    return a + this.count;\n  }}\n  stop(): void {{}}\n}}\n"
                                    "const helper{0} = (x: string) => x.length;\ninterface Shape{0} {{ area(): number; }}\n"
                                    "type Id{0} = string | number;\n"),
    "src/point.rs": repeated("use std::fmt;\n", "struct Point{0} {{ x: i32 }}\nimpl fmt::Display for Point{0} {{\n"
                                                "    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {{\n"
                                                "        write!(f, \"{{}}\", self.x)\n    }}\n}}\nfn make{0}() -> i32 {{ 1 }}\n"),
    "src/Widget.cs": repeated("namespace Demo;\n", "public class Widget{0}\n{{\n    public int Size {{ get; set; }}\n"
                                                   "    public Widget{0}() {{ }}\n    public int Draw(int a)\n    {{\n"
                                                   "        return a + Size;\n    }}\n}}\n"),
}

repo = os.path.join(bench_dir, "outline-10k")
if not os.path.exists(os.path.join(repo, ".complete")):
    subprocess.run(["rm", "-rf", repo], check=True)
    subprocess.run(["git", "init", "-q", repo], check=True)
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(repo, path)), exist_ok=True)
        with open(os.path.join(repo, path), "w") as f:
            f.write(text)
    subprocess.run(["git", "-C", repo, "add", "-A"], check=True)
    subprocess.run(["git", "-C", repo, "commit", "-q", "-m", "sources"], check=True)
    open(os.path.join(repo, ".complete"), "w").close()

sources = [("working tree", {"kind": "working-tree"}), ("HEAD", {"kind": "revision", "rev": "HEAD"})]
proc = subprocess.Popen([invoke, "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def call(args):
    """One request in the running process: (seconds, answer line)."""
    start = time.perf_counter()
    proc.stdin.write((json.dumps({"command": "file_symbols", "args": args}) + "\n").encode())
    proc.stdin.flush()
    answer = proc.stdout.readline()
    end = proc.stdout.readline()
    took = time.perf_counter() - start
    if b'"exit":0' not in end:
        raise SystemExit(f"outline.sh: file_symbols failed: {answer[:300]!r}")
    return took, answer

ok = True
print(f"file_symbols of a {LINES:,}-line file, one process, median of {rounds} requests (the first not counted)")
for path in files:
    for label, at in sources:
        args = {"repo": repo, "at": at, "path": path, "opId": "bench"}
        _, answer = call(args)
        symbols = len(json.loads(answer))
        if symbols == 0:
            raise SystemExit(f"outline.sh: no symbols in {path}")
        took = statistics.median(call(args)[0] for _ in range(rounds))
        ok &= took < TARGET
        verdict = "ok" if took < TARGET else "OVER TARGET"
        print(f"  {path:16} {label:13} {symbols:6} symbols  {took * 1000:7.1f} ms  (target < {TARGET * 1000:.0f} ms) {verdict}")
proc.stdin.close()
proc.wait()

whole = []
for _ in range(rounds):
    start = time.perf_counter()
    p = subprocess.run([invoke, "file_symbols", json.dumps({"repo": repo, "at": {"kind": "working-tree"},
                        "path": "src/service.ts", "opId": "bench"})], stdout=subprocess.DEVNULL)
    whole.append(time.perf_counter() - start)
    if p.returncode != 0:
        raise SystemExit("outline.sh: file_symbols failed in its own process")
print(f"  {'src/service.ts, whole process (start-up included)':46} {statistics.median(whole) * 1000:7.1f} ms")
sys.exit(0 if ok else 1)
PY
