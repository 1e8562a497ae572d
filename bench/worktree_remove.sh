#!/usr/bin/env bash
# Removing a linked worktree of 20,000 files in 1,000 folders, three ways in
# turns: one made by `git worktree add` and removed by `worktree_remove`, one
# made by `worktree_add` and removed by `worktree_remove` in the same running
# process with a folder watcher on the worktree (as the project view holds
# one on every member), and `git worktree remove` of one git made. Medians of
# ROUNDS (default 3); the repository is kept in BENCH_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
ROUNDS=${ROUNDS:-3}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "worktree_remove.sh: $INVOKE is missing (build the talvoru-invoke target)"; exit 1; }
source tests/fixtures/git_env.sh
source bench/lib.sh

repo="$BENCH_DIR/worktree-remove-20000/repo"
trees="$BENCH_DIR/worktree-remove-20000/repo.worktrees"
if [ ! -f "$repo/.complete" ]; then
  rm -rf "$(dirname "$repo")" && mkdir -p "$repo"
  git init -q -b main "$repo"
  for d in $(seq 0 999); do
    mkdir -p "$repo/d$d"
    for f in $(seq 0 19); do printf '%s %s\n' "$d" "$f" > "$repo/d$d/f$f.txt"; done
  done
  git -C "$repo" add -A && git -C "$repo" commit -qm files
  touch "$repo/.complete"
fi
mkdir -p "$trees"

# One process: worktree_add, watch_folder on the repository and the new
# worktree, then worktree_remove; prints the nanoseconds of the removal.
ours_made() {
  python3 - "$INVOKE" "$repo" "$1" <<'EOF'
import json, subprocess, sys, time
invoke, repo, path = sys.argv[1:]
p = subprocess.Popen([invoke, "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def call(command, args):
    p.stdin.write(json.dumps({"command": command, "args": args}) + "\n")
    p.stdin.flush()
    start = time.perf_counter_ns()
    while not p.stdout.readline().startswith('{"end"'):
        pass
    return time.perf_counter_ns() - start
call("worktree_add", {"repo": repo, "request": {"path": path, "branch": {"kind": "detached", "rev": "main"}}, "opId": "a"})
call("watch_folder", {"roots": [repo, path]})
print(call("worktree_remove", {"repo": repo, "path": path, "force": False, "opId": "r"}))
p.stdin.close()
p.wait()
EOF
}

# Reads the status of $1 until $2 exists, a tenth of a second apart.
read_status_until() {
  until [ -e "$2" ]; do
    "$INVOKE" status "$(printf '{"repo":"%s","opId":"s"}' "$1")" > /dev/null 2>&1 || true
    sleep 0.1
  done
}

remove_args() { printf '{"repo":"%s","path":"%s","force":false,"opId":"r"}' "$repo" "$1"; }
git_made=() program_made=() program_read=() git_only=()
for ((i = 0; i < ROUNDS; i++)); do
  git -C "$repo" worktree add -q --detach "$trees/g$i" main
  git_made+=("$(timed "$INVOKE" worktree_remove "$(remove_args "$trees/g$i")")")
  program_made+=("$(ours_made "$trees/p$i")")
  rm -f "$trees/stop"
  read_status_until "$trees/r$i" "$trees/stop" &
  reader=$!
  program_read+=("$(ours_made "$trees/r$i")")
  touch "$trees/stop"
  wait "$reader"
  git -C "$repo" worktree add -q --detach "$trees/c$i" main
  git_only+=("$(timed git -C "$repo" worktree remove "$trees/c$i")")
done
git -C "$repo" worktree prune
echo "worktree removal, 20,000 files (medians of $ROUNDS, load $(cut -d' ' -f1 /proc/loadavg))"
report "made by git, worktree_remove" "$(median "${git_made[@]}")" "$(median "${git_only[@]}")" 1.0
report "made by worktree_add, watched" "$(median "${program_made[@]}")" "$(median "${git_only[@]}")" 1.0
report "  and its status read meanwhile" "$(median "${program_read[@]}")" "$(median "${git_only[@]}")" 1.0
