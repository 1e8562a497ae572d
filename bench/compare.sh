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
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
ROUNDS=${ROUNDS:-7}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "compare.sh: $INVOKE is missing (build the talvoru-invoke target)"; exit 1; }
source tests/fixtures/git_env.sh
source bench/lib.sh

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
if [ ! -f "$repo/.complete" ]; then
  rm -rf "$repo" && mkdir -p "$repo"
  git init -q -b main "$repo"
  echo "generating the histories in $repo ..."
  generate | git -C "$repo" fast-import --quiet
  git -C "$repo" reset -q --hard main
  touch "$repo/.complete"
fi

measure() {  # label a b
  local ours=() theirs=() i args
  args=$(printf '{"repo":"%s","a":"%s","b":"%s","opId":"c"}' "$repo" "$2" "$3")
  # The answers must agree before anything is timed.
  local answer counts
  answer=$("$INVOKE" compare "$args")
  counts=$(git -C "$repo" rev-list --left-right --count "$2...$3")
  echo "$answer" | grep -q "\"onlyInA\":${counts%%	*},\"onlyInB\":${counts##*	}," ||
    { echo "compare.sh: $1: $answer disagrees with git's $counts"; exit 1; }
  for ((i = 0; i < ROUNDS; i++)); do
    ours+=("$(timed "$INVOKE" compare "$args")")
    theirs+=("$(timed git -C "$repo" rev-list --left-right --count "$2...$3")")
  done
  report "$1" "$(median "${ours[@]}")" "$(median "${theirs[@]}")" 1.5
}

echo "compare: two revisions 100,000 commits apart (medians of $ROUNDS)"
measure "fast-forward (far...main)" far main
measure "diverged (left...right)" left right

args=$(printf '{"repo":"%s","a":"left","b":"right","opId":"c"}' "$repo")
whole=$(timed "$INVOKE" compare "$args")
stopped=$(timed "$INVOKE" --deadline 0.05 compare "$args")
answer=$("$INVOKE" --deadline 0.05 compare "$args" || true)
echo "$answer" | grep -q '"code":"op.timeout"' || { echo "compare.sh: no time-out answer: $answer"; exit 1; }
printf '  %-34s whole compare %ss, stopped at a 0.05 s deadline after %ss (process end)\n' \
  "cancel (left...right)" "$(secs "$whole")" "$(secs "$stopped")"
