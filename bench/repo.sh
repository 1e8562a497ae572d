#!/usr/bin/env bash
# The repository commands beside git, through talvoru-invoke:
#   status     on 100,000 files with 1,000 changes  vs git status --porcelain=v2 -z   (target <= 1x, wall and CPU),
#              as a whole process and inside a running one
#   list_refs  on 1,000 tags and 200 tracked branches vs git for-each-ref ... %(upstream:track) (target <= 2x)
#   open_repository on a history of 100,000 commits  (target < 100 ms, whole process)
# Prints seconds and ratios: the best of ROUNDS runs (default 5), ours and
# git's taken in turns so that a busy machine slows both alike; status gives
# the medians of STATUS_ROUNDS (default 9) of wall and CPU time with the load.
#   BUILD_DIR  build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR  where the generated repositories are kept between runs
#   ROUNDS     runs of each command (default 5)
#   STATUS_ROUNDS  rounds of status (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
ROUNDS=${ROUNDS:-5}
STATUS_ROUNDS=${STATUS_ROUNDS:-9}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "repo.sh: $INVOKE is missing (build the talvoru-invoke target)"; exit 1; }
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
source bench/lib.sh
# glibc grows the heap a page run at a time; on some virtual machines each
# brk() is costly. Same setting for git and for us.
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=4294967295
mkdir -p "$BENCH_DIR"

best_of() {
  local best="" t0 t1
  for _ in $(seq "$ROUNDS"); do
    t0=$(now); "$@" > /dev/null 2>&1 || true; t1=$(now)
    local s=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$s" -lt "$best" ]; then best=$s; fi
  done
  echo "$best"
}
# Best of ROUNDS for our command and git's, run in turns so that a busy
# machine slows both alike. Arguments: our command, "--", git's command.
# Prints "ours theirs" in nanoseconds.
best_pair() {
  local ours=() theirs=() seen=0 a
  for a in "$@"; do
    if [ "$a" = "--" ]; then seen=1; elif [ $seen = 0 ]; then ours+=("$a"); else theirs+=("$a"); fi
  done
  local best_a="" best_b="" t0 t1 s
  for _ in $(seq "$ROUNDS"); do
    t0=$(now); "${ours[@]}" > /dev/null 2>&1 || true; t1=$(now); s=$(( t1 - t0 ))
    if [ -z "$best_a" ] || [ "$s" -lt "$best_a" ]; then best_a=$s; fi
    t0=$(now); "${theirs[@]}" > /dev/null 2>&1 || true; t1=$(now); s=$(( t1 - t0 ))
    if [ -z "$best_b" ] || [ "$s" -lt "$best_b" ]; then best_b=$s; fi
  done
  echo "$best_a $best_b"
}

# --- status: one commit of 100,000 files in 1,000 folders, then 1,000 edits ---
status_repo="$BENCH_DIR/status-100k"
if [ ! -f "$status_repo/.complete" ]; then
  rm -rf "$status_repo" && git init -q "$status_repo"
  echo "generating 100,000 files in $status_repo ..."
  awk 'BEGIN {
    printf "commit refs/heads/main\ncommitter C <c@example.com> 1500000000 +0000\ndata 5\nfiles\n"
    for (i = 0; i < 100000; i++) { c = "file " i "\n"; printf "M 100644 inline d%03d/f%05d.txt\ndata %d\n%s\n", i % 1000, i, length(c), c }
    printf "\n"
  }' | git -C "$status_repo" fast-import --quiet
  git -C "$status_repo" symbolic-ref HEAD refs/heads/main
  git -C "$status_repo" reset -q --hard
  for i in $(seq 0 100 99900); do printf 'changed\n' >> "$status_repo/d$(printf %03d $((i % 1000)))/f$(printf %05d $i).txt"; done
  for i in $(seq 1 500); do printf 'new\n' > "$status_repo/d$(printf %03d $i)/new$i.txt"; done
  git -C "$status_repo" status > /dev/null  # settle the index's stat data
  touch "$status_repo/.complete"
fi

# --- list_refs: 1,000 tags, 200 branches tracking origin/<branch> ---
refs_repo="$BENCH_DIR/refs-1000-200"
if [ ! -f "$refs_repo/.complete" ]; then
  rm -rf "$refs_repo" && git init -q "$refs_repo"
  echo "generating 1,000 tags and 200 tracked branches in $refs_repo ..."
  awk 'BEGIN {
    t = 1500000000
    for (m = 1; m <= 2000; m++) {
      printf "commit refs/heads/main\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata 4\nc%03d\n", m, t + m, m % 1000
      if (m > 1) printf "from :%d\n", m - 1
      printf "M 100644 inline f%d\ndata 2\n%d\n\n", m % 50, m % 10
    }
    for (k = 0; k < 200; k++) printf "reset refs/heads/b%d\nfrom :%d\n\nreset refs/remotes/origin/b%d\nfrom :%d\n\n", k, 1000 + k * 5, k, 1000 + k * 5 + (k % 7) - 3
    for (k = 0; k < 1000; k++) printf "tag v%d\nfrom :%d\ntagger T <t@example.com> %d +0000\ndata 8\nrelease\n\n", k, k * 2 + 1, t + k
  }' | git -C "$refs_repo" fast-import --quiet
  git -C "$refs_repo" symbolic-ref HEAD refs/heads/main
  git -C "$refs_repo" remote add origin https://example.invalid/x.git
  for k in $(seq 0 199); do printf '[branch "b%d"]\n\tremote = origin\n\tmerge = refs/heads/b%d\n' "$k" "$k"; done >> "$refs_repo/.git/config"
  git -C "$refs_repo" pack-refs --all
  touch "$refs_repo/.complete"
fi

# --- open_repository: 100,000 commits, main tracking an upstream 3 behind ---
open_repo="$BENCH_DIR/open-100k"
if [ ! -f "$open_repo/.complete" ]; then
  rm -rf "$open_repo" && git init -q "$open_repo"
  echo "generating 100,000 commits in $open_repo ..."
  awk 'BEGIN {
    for (m = 1; m <= 100000; m++) {
      printf "commit refs/heads/main\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata 7\nchange\n", m, 1500000000 + m
      if (m > 1) printf "from :%d\n", m - 1
      printf "M 100644 inline f%d\ndata 2\n%d\n\n", m % 97, m % 10
    }
    printf "reset refs/remotes/origin/main\nfrom :99997\n\n"
  }' | git -C "$open_repo" fast-import --quiet
  git -C "$open_repo" symbolic-ref HEAD refs/heads/main
  git -C "$open_repo" reset -q --hard
  git -C "$open_repo" remote add origin https://example.invalid/x.git
  git -C "$open_repo" config branch.main.remote origin
  git -C "$open_repo" config branch.main.merge refs/heads/main
  touch "$open_repo/.complete"
fi

# One command's cost inside a warm process: (six requests - one request) / 5
# through --stdin, start-up and first-use costs cancelled out.
warm_cost() {  # command args_json
  local one="$BENCH_DIR/one.jsonl" six="$BENCH_DIR/six.jsonl" line a b
  line=$(printf '{"command":"%s","args":%s}' "$1" "$2")
  echo "$line" > "$one"; : > "$six"; for _ in 1 2 3 4 5 6; do echo "$line" >> "$six"; done
  a=$(best_of sh -c "\"$INVOKE\" --stdin < \"$one\"")
  b=$(best_of sh -c "\"$INVOKE\" --stdin < \"$six\"")
  echo $(( (b - a) / 5 ))
}

echo "repository commands (best of $ROUNDS, wall clock, ours and git in turns)"
startup=$(best_of "$INVOKE" ping '{"message":"x"}')
printf '  %-30s %7ss (what every talvoru run below includes)\n' "talvoru-invoke start-up (ping)" "$(secs "$startup")"
# status by medians of wall and CPU time (git's CPU inside ours counts as ours).
python3 bench/paired.py "$STATUS_ROUNDS" "status (100k files, 1k changes)" 1.0 \
  "$INVOKE" status "{\"repo\":\"$status_repo\",\"options\":{\"includeIgnored\":false,\"includeUntracked\":true,\"renames\":true}}" \
  --- git -C "$status_repo" status --porcelain=v2 -z --untracked-files=all --ignored=no --renames
# The same inside a running process, as the window asks: the figure above
# less the tool's start-up.
python3 bench/paired.py --warm "{\"command\":\"status\",\"args\":{\"repo\":\"$status_repo\",\"options\":{\"includeIgnored\":false,\"includeUntracked\":true,\"renames\":true}}}" \
  "$STATUS_ROUNDS" "status, warm process" 1.0 "$INVOKE" --stdin \
  --- git -C "$status_repo" status --porcelain=v2 -z --untracked-files=all --ignored=no --renames

read -r ours theirs < <(best_pair "$INVOKE" list_refs "{\"repo\":\"$refs_repo\"}" \
  -- git -C "$refs_repo" for-each-ref '--format=%(refname) %(objectname) %(upstream:track)')
report "list_refs (1000 tags, 200 br.)" "$ours" "$theirs" 2
report "list_refs, warm process" "$(warm_cost list_refs "{\"repo\":\"$refs_repo\"}")" "$theirs" 2

read -r ours theirs < <(best_pair "$INVOKE" open_repository "{\"path\":\"$open_repo\"}" \
  -- git -C "$open_repo" rev-parse --show-toplevel --git-common-dir --abbrev-ref HEAD)
verdict=ok; [ "$ours" -ge 100000000 ] && verdict="OVER TARGET"
printf '  %-30s talvoru %7ss  (git rev-parse %ss; target < 0.100s) %s\n' "open_repository (100k commits)" "$(secs "$ours")" "$(secs "$theirs")" "$verdict"
printf '  %-30s talvoru %7ss\n' "open_repository, warm process" "$(secs "$(warm_cost open_repository "{\"path\":\"$open_repo\"}")")"
