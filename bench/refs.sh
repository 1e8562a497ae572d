#!/usr/bin/env bash
# Many references beside git: a generated history of 20,000 commits with
# 100,000 and then 1,000,000 lightweight tags in packed-refs (tag i on commit
# i mod 20,000), and a third repository whose 1,000,000 tags all name one
# commit. Times `list_refs` against `git for-each-ref`, `count_commits` of all
# against `git rev-list --all --count` and the first walk page of 100 rows of
# all against `git rev-list --all -n 100`, with the peak memory of each beside
# git's and the packed-refs file's size; each case again with a commit-graph.
# The answers are checked against git's before anything is timed.
#   BUILD_DIR   build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR   where the generated repositories are kept between runs
#   ROUNDS      rounds, ours and git's in turns (default 3); medians count
#   REFS_SIZES  tag counts (default "100000 1000000"); REFS_ONE_COMMIT=0 skips
#               the repository whose tags all name one commit
#   REFS_GRAPH  "without with" (default): each case without a commit-graph,
#               then with one written by `git commit-graph write --reachable`
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-3}
REFS_SIZES=${REFS_SIZES:-100000 1000000}
REFS_ONE_COMMIT=${REFS_ONE_COMMIT:-1}
REFS_GRAPH=${REFS_GRAPH:-without with}
COMMITS=20000
source bench/invoke_lib.sh
export MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=4294967295

# A fast-import stream of COMMITS commits on main, a file changed in each.
history() {
  awk -v n="$COMMITS" 'BEGIN {
    t = 1500000000
    for (m = 1; m <= n; m++) {
      t += 13
      printf "commit refs/heads/main\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata %d\nchange %d\n", m, t, length("change " m) + 1, m
      printf "M 100644 inline d%d/f%d\ndata %d\n%d\n\n", m % 16, m % 97, length(m "") + 1, m
    }
  }'
}

# make_repo DIR TAGS SPREAD: the history with TAGS tags written straight into
# packed-refs, sorted as git sorts it; SPREAD 1 puts tag i on commit i mod
# COMMITS, 0 puts every tag on the newest commit.
make_repo() { generated_repo "$1" main "$COMMITS commits and $2 tags" history write_tags "$2" "$3"; }
write_tags() {
  local repo=$1 tags=$2 spread=$3
  git -C "$repo" pack-refs --all
  git -C "$repo" rev-list --reverse main |
    awk -v tags="$tags" -v spread="$spread" -v commits="$COMMITS" '
      { c[NR - 1] = $1 }
      END {
        for (i = 0; i < tags; i++)
          printf "%s refs/tags/t%07d\n", spread ? c[i % commits] : c[commits - 1], i
      }' > "$repo/tags.packed"
  # refs/heads/main sorts before refs/tags/.
  { echo "# pack-refs with: peeled fully-peeled sorted "
    grep -v '^#' "$repo/.git/packed-refs"
    cat "$repo/tags.packed"; } > "$repo/.git/packed-refs.new"
  mv "$repo/.git/packed-refs.new" "$repo/.git/packed-refs"
  rm "$repo/tags.packed"
}

# measure LABEL OURS... --- THEIRS...: medians of time in turns, then the
# peak memory of one run of each.
measure() { paired_with_memory "$ROUNDS" "$1" 1.0 "${@:2}"; }

check() {  # label ours theirs
  [ "$2" = "$3" ] || { echo "refs.sh: $1: ours ($2) disagrees with git's ($3)"; exit 1; }
}

# The listing's names and targets, in order, as git's for-each-ref gives them.
ours_listing() {
  "$INVOKE" list_refs "$1" | python3 -c '
import json, sys
rows = json.loads(sys.stdin.read().splitlines()[-1])
for r in rows:
    if r["kind"] in ("local-branch", "remote-branch", "tag"):
        print(r["target"], r["fullName"])'
}

run_case() {
  local repo=$1 title=$2
  local size args all first
  size=$(stat -c %s "$repo/.git/packed-refs")
  args=$(printf '{"repo":"%s"}' "$repo")
  all=$(printf '{"repo":"%s","scope":{"kind":"all"}}' "$repo")
  first=$(printf '{"repo":"%s","scope":{"kind":"all"},"options":{"pageSize":100,"order":"lazy"},"maxPages":1}' "$repo")
  echo "$title (packed-refs $(( size / 1048576 )) MiB, load $(cut -d' ' -f1 /proc/loadavg))"
  check "list_refs" "$(ours_listing "$args" | md5sum)" \
    "$(git -C "$repo" for-each-ref --format='%(objectname) %(refname)' | md5sum)"
  check "count_commits" "$("$INVOKE" count_commits "$all" | tail -1 | grep -o '"count":[0-9]*' | cut -d: -f2)" \
    "$(git -C "$repo" rev-list --all --count)"
  measure "list_refs" "$INVOKE" list_refs "$args" --- git -C "$repo" for-each-ref
  measure "count_commits (all)" "$INVOKE" count_commits "$all" --- git -C "$repo" rev-list --all --count
  measure "first walk page (100, all)" "$INVOKE" walk_commits "$first" --- git -C "$repo" rev-list --all -n 100
}

# run_graphs REPO TITLE: the case without a commit-graph, then with one (as
# `git gc` leaves it), which is removed again afterwards.
run_graphs() {
  local repo=$1 title=$2 graph="$1/.git/objects/info/commit-graph"
  rm -f "$graph"
  [[ " $REFS_GRAPH " == *" without "* ]] && run_case "$repo" "$title"
  if [[ " $REFS_GRAPH " == *" with "* ]]; then
    git -C "$repo" commit-graph write --reachable 2> /dev/null
    run_case "$repo" "$title, with a commit-graph"
    rm -f "$graph"
  fi
}

for tags in $REFS_SIZES; do
  repo="$BENCH_DIR/refs-$tags"
  make_repo "$repo" "$tags" 1
  run_graphs "$repo" "$COMMITS commits, $tags tags (medians of $ROUNDS)"
done
if [ "$REFS_ONE_COMMIT" = 1 ]; then
  repo="$BENCH_DIR/refs-one-commit-1000000"
  make_repo "$repo" 1000000 0
  run_graphs "$repo" "$COMMITS commits, 1000000 tags on one commit (medians of $ROUNDS)"
fi
