#!/usr/bin/env bash
# `compare` through talvoru-invoke beside `git rev-list --left-right --count`,
# on a generated history: main 100,000 commits ahead of "far" (a
# fast-forward), and "left" and "right" 50,000 commits each from their fork
# (diverged, 100,000 apart). Then a compare with a deadline of 0.05 s, to show
# that the work stops when its flag is set instead of counting to the end.
#   BUILD_DIR   build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR   where the generated repository is kept between runs
#   ROUNDS      rounds, ours and git's in turns (default 7); medians count
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-7}
source bench/invoke_lib.sh

# A fast-import stream: a root, 100,000 commits on main; 50,000 on each of
# "left" and "right" from the root.
generate() {
  awk 'BEGIN {
    t = 1500000000; m = 0
    printf "commit refs/heads/far\nmark :1\ncommitter C <c@example.com> %d +0000\ndata 4\nroot\nM 100644 inline f\ndata 2\n0\n\n", t
    chain("main", 100000, 1000000)
    chain("left", 50000, 2000000)
    chain("right", 50000, 3000000)
  }
  function chain(ref, n, first,   i, mark, parent) {
    parent = 1
    for (i = 1; i <= n; i++) {
      mark = first + i; t += 7
      printf "commit refs/heads/%s\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata %d\n%s %d\nfrom :%d\n", ref, mark, t, length(ref) + 1 + length(i ""), ref, i, parent
      printf "M 100644 inline %s/f%d\ndata %d\n%d\n\n", ref, i % 97, length(i "") + 1, i
      parent = mark
    }
  }'
}

repo="$BENCH_DIR/compare-100000"
generated_repo "$repo" main "the histories" generate

measure() {  # label a b
  local args answer counts
  args=$(printf '{"repo":"%s","a":"%s","b":"%s","opId":"c"}' "$repo" "$2" "$3")
  # The answers must agree before anything is timed.
  answer=$("$INVOKE" compare "$args")
  counts=$(git -C "$repo" rev-list --left-right --count "$2...$3")
  echo "$answer" | grep -q "\"onlyInA\":${counts%%	*},\"onlyInB\":${counts##*	}," ||
    { echo "compare.sh: $1: $answer disagrees with git's $counts"; exit 1; }
  paired "$ROUNDS" "$1" 1.5 "$INVOKE" compare "$args" --- git -C "$repo" rev-list --left-right --count "$2...$3"
}

echo "compare: two revisions 100,000 commits apart (medians of $ROUNDS)"
measure "fast-forward (far...main)" far main
measure "diverged (left...right)" left right

stopped_at_deadline "cancel (left...right)" "whole compare" compare \
  "$(printf '{"repo":"%s","a":"left","b":"right","opId":"c"}' "$repo")"
