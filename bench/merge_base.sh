#!/usr/bin/env bash
# `merge_base` through talvoru-invoke beside `git merge-base`, on a generated
# history of 200,000 commits: a trunk of 100,000, then "left" and "right" of
# 50,000 each from its tip with their commit times interleaved, and the tag
# "old" on the trunk's 1,000th commit. Two pairs: left and right (the base
# 50,000 commits below each), and old and left (an ancestor 149,000 commits
# below), each without and with a commit-graph file, with the peak memory of
# both. The answers are checked against git's before anything is timed. Then
# a merge base under `--deadline 0.05`: the process ends soon after it,
# because the walk stops when its flag is set.
#   BUILD_DIR   build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR   where the generated repository is kept between runs
#   ROUNDS      rounds, ours and git's in turns (default 5); medians count
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-5}
source bench/invoke_lib.sh
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=4294967295

generate() {
  awk 'BEGIN {
    t = 1500000000
    for (i = 1; i <= 100000; i++) {
      t += 14
      commit("trunk", i, i - 1, t)
      if (i == 1000) printf "reset refs/tags/old\nfrom :%d\n\n", i
    }
    for (i = 1; i <= 50000; i++) {
      t += 14
      commit("left", 100000 + i, i == 1 ? 100000 : 100000 + i - 1, t)
      commit("right", 150000 + i, i == 1 ? 100000 : 150000 + i - 1, t + 7)
    }
  }
  function commit(ref, mark, parent, time) {
    printf "commit refs/heads/%s\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata %d\n%s %d\n", ref, mark, time, length(ref) + 1 + length(mark ""), ref, mark
    if (parent) printf "from :%d\n", parent
    printf "M 100644 inline %s/f%d\ndata %d\n%d\n\n", ref, mark % 97, length(mark "") + 1, mark
  }'
}

repo="$BENCH_DIR/merge-base-200000"
generated_repo "$repo" trunk "200,000 commits" generate

measure() {  # label a b
  local args answer expected
  args=$(printf '{"repo":"%s","a":"%s","b":"%s","opId":"m"}' "$repo" "$2" "$3")
  answer=$("$INVOKE" merge_base "$args" | tail -1 | tr -d '"')
  expected=$(git -C "$repo" merge-base "$2" "$3")
  [ "$answer" = "$expected" ] || { echo "merge_base.sh: $1: ours ($answer) disagrees with git's ($expected)"; exit 1; }
  paired_with_memory "$ROUNDS" "$1" 1.0 "$INVOKE" merge_base "$args" --- git -C "$repo" merge-base "$2" "$3"
}

graph="$repo/.git/objects/info/commit-graph"
for with_graph in no yes; do
  if [ "$with_graph" = yes ]; then git -C "$repo" commit-graph write --reachable; else rm -f "$graph"; fi
  echo "merge_base, 200,000 commits, commit-graph: $with_graph (medians of $ROUNDS, load $(cut -d' ' -f1 /proc/loadavg))"
  measure "left, right (50,000 each)" left right
  measure "old, left (ancestor 149,000 below)" old left
done
rm -f "$graph"

stopped_at_deadline "cancel (old, left)" whole merge_base "$(printf '{"repo":"%s","a":"old","b":"left","opId":"m"}' "$repo")"
