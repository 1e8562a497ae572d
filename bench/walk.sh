#!/usr/bin/env bash
# The commit graph walk beside git, on a generated history of 1,000,000
# commits with branches and merges (and on BENCH_REPO when set), each with
# and without a commit-graph file. Prints seconds, peak memory and ratios.
#   BUILD_DIR   build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR   where the generated repository is kept between runs
#   WALK_COMMITS  size of the generated history (default 1000000)
#   BENCH_REPO  a large real repository to measure as well (optional)
#   ROUNDS      rounds of the quick measurements (default 9)
#   SLOW_ROUNDS rounds of those that take seconds (default 3)
#   WALK_CASES  which histories: "generated" (the million), "one-time" (two
#               chains of ONE_TIME_CHAIN commits, default 150000, all of one
#               committer time, merged at the top), or both (the default)
# Ours and git's run in turns, so a busy machine slows both alike; medians.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
WALK_COMMITS=${WALK_COMMITS:-1000000}
ROUNDS=${ROUNDS:-9}
SLOW_ROUNDS=${SLOW_ROUNDS:-3}
WALK_CASES=${WALK_CASES:-generated one-time}
ONE_TIME_CHAIN=${ONE_TIME_CHAIN:-150000}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "walk.sh: $INVOKE is missing (build the talvoru-invoke target)"; exit 1; }
source tests/fixtures/git_env.sh  # the fixture kit's identity, no user or system config, LC_ALL=C
source bench/lib.sh
# glibc trims and grows the heap a page run at a time; on some virtual
# machines each brk() costs ~0.4 ms. Same setting for git and for us.
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=4294967295

# A fast-import stream: WALK_COMMITS commits on 8 branches that fork from main,
# with main merging a branch every 13th commit (an octopus every 1,001st),
# and every 11th commit 5 s older than its parent.
generate() {
  awk -v n="$1" 'BEGIN {
    branches = 8; t = 1500000000
    for (m = 1; m <= n; m++) {
      b = (m > 1) ? (m * 7919) % branches : 0
      np = 0
      if (head[b]) p[np++] = head[b]; else if (head[0]) p[np++] = head[0]
      merged = 0
      if (b == 0 && m % 13 == 0) {
        o = 1 + int(m / 13) % (branches - 1)
        if (head[o] && head[o] != head[0]) { p[np++] = head[o]; merged = o }
        if (m % 1001 == 0) { o2 = 1 + (o % (branches - 1)); if (head[o2] && o2 != o && head[o2] != head[0]) { p[np++] = head[o2]; merged2 = o2 } else merged2 = 0 } else merged2 = 0
      } else merged2 = 0
      t += (m % 11 == 0) ? -5 : 17
      msg = "change " m "\n\nbody of change " m "\n"
      printf "commit refs/heads/b%d\nmark :%d\nauthor A%d <a%d@example.com> %d +0000\ncommitter C <c@example.com> %d +0000\ndata %d\n%s\n", b, m, m % 50, m % 50, t, t, length(msg), msg
      for (i = 0; i < np; i++) printf "%s :%d\n", (i == 0 ? "from" : "merge"), p[i]
      c = m ""
      printf "M 100644 inline d%d/f%d\ndata %d\n%s\n\n", m % 16, m % 97, length(c), c
      head[b] = m
      if (merged) head[merged] = 0
      if (merged2) head[merged2] = 0
    }
    printf "reset refs/heads/main\nfrom :%d\n\n", head[0]
  }'
}

# Two chains of $1 commits each, every commit of one committer time (a
# script's or fast-import's work), merged at the top by main.
generate_one_time() {
  awk -v n="$1" 'BEGIN {
    t = 1500000000
    for (c = 0; c < 2; c++)
      for (i = 1; i <= n; i++) {
        m = c * n + i
        msg = "step " i " of chain " c "\n"
        printf "commit refs/heads/chain%d\nmark :%d\nauthor A <a@example.com> %d +0000\ncommitter C <c@example.com> %d +0000\ndata %d\n%s", c, m, t, t, length(msg), msg
        if (i > 1) printf "from :%d\n", m - 1
        printf "M 100644 inline f%d\ndata %d\n%d\n\n", c, length(i ""), i
      }
    msg = "merge the chains\n"
    printf "commit refs/heads/main\nmark :%d\nauthor A <a@example.com> %d +0000\ncommitter C <c@example.com> %d +0000\ndata %d\n%sfrom :%d\nmerge :%d\n\n", 2 * n + 1, t, t, length(msg), msg, n, 2 * n
  }'
}

# make_repo DIR GENERATOR ARG: the history, kept in BENCH_DIR between runs.
make_repo() {
  local repo=$1
  [ -f "$repo/.complete" ] && return 0
  rm -rf "$repo" && mkdir -p "$repo"
  git init -q "$repo"
  echo "generating $3 in $repo ..."
  "$2" "$3" | git -C "$repo" fast-import --quiet --active-branches=16
  git -C "$repo" symbolic-ref HEAD refs/heads/main
  touch "$repo/.complete"
}

# The whole history through walk_commits and walk_continue in one process:
# the first walk of a process is walk-1, so every request is known up front.
whole_history_requests() {
  local repo=$1 total=$2 calls i
  calls=$(( total / (500 * 64) + 2 ))
  printf '{"command":"walk_commits","args":{"repo":"%s","scope":{"kind":"all"},"options":{"pageSize":500,"order":"date-topo"},"maxPages":64}}\n' "$repo"
  for (( i = 1; i <= calls; i++ )); do
    printf '{"command":"walk_continue","args":{"walkId":"walk-1","nextIndex":%d,"maxPages":64}}\n' $(( i * 64 ))
  done
}

measure() {
  local repo=$1 label=$2
  local total branch
  total=$(git -C "$repo" rev-list --all --count HEAD)
  branch=$(git -C "$repo" symbolic-ref --short HEAD)
  echo "$label ($total commits)"
  local quick=$ROUNDS
  [ -f "$repo/.git/objects/info/commit-graph" ] || quick=$SLOW_ROUNDS
  local pings=() i
  for (( i = 0; i < ROUNDS; i++ )); do pings+=("$(timed "$INVOKE" ping '{"message":"x"}')"); done
  printf '  %-34s %8ss (process start-up, in every talvoru figure below)\n' "talvoru-invoke ping" \
    "$(secs "$(median "${pings[@]}")")"
  local first_args
  first_args=$(printf '{"repo":"%s","scope":{"kind":"all"},"options":{"pageSize":200,"order":"date-topo"},"maxPages":1}' "$repo")
  paired "$quick" "first page (200, all, date-topo)" 1.5 \
    "$INVOKE" walk_commits "$first_args" --- \
    git -C "$repo" log --all --date-order -n 200 '--format=%H %P %an %ae %at %s'

  whole_history_requests "$repo" "$total" > "$BENCH_DIR/requests.jsonl"
  paired "$SLOW_ROUNDS" "whole history (pages of 500)" 1.5 \
    sh -c "\"$INVOKE\" --stdin < \"$BENCH_DIR/requests.jsonl\"" --- \
    git -C "$repo" log --all --date-order '--format=%H %P %an %ae %at %B'
  local mem_ours mem_git
  mem_ours=$(peak_kib sh -c "\"$INVOKE\" --stdin < \"$BENCH_DIR/requests.jsonl\"")
  mem_git=$(peak_kib git -C "$repo" log --all --date-order '--format=%H %P %an %ae %at %B')
  printf '  %-34s talvoru %8s KiB  git %8s KiB  ratio %5s  (target <= 1)\n' "peak memory, whole history" \
    "$mem_ours" "$mem_git" "$(ratio "$mem_ours" "$mem_git")"

  local count_args
  count_args=$(printf '{"repo":"%s","scope":{"kind":"ref","name":"%s"}}' "$repo" "$branch")
  paired "$ROUNDS" "count_commits (one branch)" 1.5 \
    "$INVOKE" count_commits "$count_args" --- \
    git -C "$repo" rev-list --count --max-count=100001 "$branch"
}

with_and_without_graph() {
  local repo=$1 name=$2
  local graph="$repo/.git/objects/info/commit-graph" saved="$BENCH_DIR/commit-graph.saved"
  rm -f "$saved"
  [ -f "$graph" ] && mv "$graph" "$saved"
  local chain="$repo/.git/objects/info/commit-graphs"
  [ -d "$chain" ] && mv "$chain" "$BENCH_DIR/commit-graphs.saved"
  measure "$repo" "$name, no commit-graph"
  git -C "$repo" commit-graph write --reachable --no-progress
  measure "$repo" "$name, with commit-graph"
  rm -f "$graph"
  [ -f "$saved" ] && mv "$saved" "$graph"
  [ -d "$BENCH_DIR/commit-graphs.saved" ] && mv "$BENCH_DIR/commit-graphs.saved" "$chain"
  return 0
}

# The lazy order's first instalment on a history of one committer time,
# without a commit-graph, beside git's own first rows in its default order;
# then the same walk asking for 64 instalments of 500 under a 0.5 s deadline beside the
# whole of it: the process ends soon after the deadline when the walk reads
# its flag.
one_time() {
  local repo=$1
  local total load
  total=$(git -C "$repo" rev-list --all --count)
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "one committer time, two chains merged at the top, no commit-graph ($total commits, load $load)"
  local first_args
  first_args=$(printf '{"repo":"%s","scope":{"kind":"all"},"options":{"pageSize":200,"order":"lazy"},"maxPages":1}' "$repo")
  paired "$ROUNDS" "first page (200, all, lazy)" 1.5 \
    "$INVOKE" walk_commits "$first_args" --- \
    git -C "$repo" log --all -n 200 '--format=%H %P %an %ae %at %s'
  local pages_args whole stopped answer
  pages_args=$(printf '{"repo":"%s","scope":{"kind":"all"},"options":{"pageSize":500,"order":"lazy"},"maxPages":64}' "$repo")
  whole=$(timed "$INVOKE" walk_commits "$pages_args")
  stopped=$(timed "$INVOKE" --deadline 0.5 walk_commits "$pages_args")
  answer=$("$INVOKE" --deadline 0.5 walk_commits "$pages_args" | tail -1 || true)
  echo "$answer" | grep -q '"code":"op.timeout"' || echo "  (no time-out answer: the walk ended within 0.5 s)"
  printf '  %-34s 64 pages of 500 %ss, stopped at a 0.5 s deadline after %ss (process end)\n' \
    "cut (lazy)" "$(secs "$whole")" "$(secs "$stopped")"
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [[ " $WALK_CASES " == *" generated "* ]]; then
  repo="$BENCH_DIR/walk-$WALK_COMMITS"
  make_repo "$repo" generate "$WALK_COMMITS"
  with_and_without_graph "$repo" "generated history"
fi
if [[ " $WALK_CASES " == *" one-time "* ]]; then
  repo="$BENCH_DIR/walk-one-time-$ONE_TIME_CHAIN"
  make_repo "$repo" generate_one_time "$ONE_TIME_CHAIN"
  rm -f "$repo/.git/objects/info/commit-graph"
  rm -rf "$repo/.git/objects/info/commit-graphs"
  one_time "$repo"
fi
if [ -n "${BENCH_REPO:-}" ]; then
  with_and_without_graph "$(cd "$BENCH_REPO" && pwd)" "$(basename "$BENCH_REPO")"
fi
