#!/usr/bin/env bash
# A small repository's everyday requests inside a running process, as the
# window sends them (talvoru-invoke --stdin, paired.py --warm: six requests
# less one, over five, beside git's six runs less one), on a generated history
# of 20,000 commits with 560 tags (half annotated), 60 remote branches and 12
# local branches tracking them: 633 references, one pack, packed-refs.
# `list_refs` against `git for-each-ref`, the diff of two tags (every patch)
# against `git diff -M50%`, and the first walk page of 200 rows against
# `git log --all -n 200`; then the peak memory of six list_refs beside six
# for-each-ref runs. The listing is checked against git's first.
#   BUILD_DIR   build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR   where the generated repository is kept between runs
#   ROUNDS      rounds, ours and git's in turns (default 9); medians count
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-9}
source bench/invoke_lib.sh

generate() {
  awk 'BEGIN {
    t = 1500000000
    for (i = 1; i <= 20000; i++) {
      t += 97
      printf "commit refs/heads/main\nmark :%d\ncommitter C <c@example.com> %d +0000\ndata %d\nchange %d\n", i, t, length("change " i) + 1, i
      printf "M 100644 inline d%d/f%d\ndata %d\n%d\n\n", i % 16, i % 97, length(i "") + 1, i
    }
    for (k = 0; k < 560; k++) {
      m = 30 + k * 35
      if (k % 2 == 0) printf "tag v%d.%d\nfrom :%d\ntagger T <t@example.com> %d +0000\ndata 8\nrelease\n\n", k / 10, k % 10, m, t
      else printf "reset refs/tags/v%d.%d\nfrom :%d\n\n", k / 10, k % 10, m
    }
    for (b = 0; b < 60; b++) printf "reset refs/remotes/origin/b%d\nfrom :%d\n\n", b, 20000 - b * 50
    for (b = 0; b < 12; b++) printf "reset refs/heads/b%d\nfrom :%d\n\n", b, 20000 - b * 50 - 3
  }'
}

# One pack, packed-refs, and the local branches tracking the remote ones.
pack_and_track() {
  git -C "$1" repack -adq
  git -C "$1" pack-refs --all
  for b in $(seq 0 11); do
    git -C "$1" config "branch.b$b.remote" origin
    git -C "$1" config "branch.b$b.merge" "refs/heads/b$b"
  done
}
repo="$BENCH_DIR/small-633"
generated_repo "$repo" main "20,000 commits and 633 references" generate pack_and_track

ours=$("$INVOKE" list_refs "{\"repo\":\"$repo\"}" | python3 -c '
import json, sys
for r in json.loads(sys.stdin.read().splitlines()[-1]):
    if r["kind"] in ("local-branch", "remote-branch", "tag"): print(r["target"], r["fullName"])' | md5sum)
theirs=$(git -C "$repo" for-each-ref --format='%(*objectname)%(objectname) %(refname)' |
  awk '{ print substr($1, 1, 40), $2 }' | md5sum)
[ "$ours" = "$theirs" ] || { echo "small_repo.sh: the listing disagrees with git for-each-ref"; exit 1; }

DIFF_OPTIONS='{"renames":true,"similarity":50,"context":3,"intraLine":true}'
request() { printf '{"command":"%s","args":%s}' "$1" "$2"; }
echo "a small repository, warm process (633 references, medians of $ROUNDS)"
python3 bench/paired.py --warm "$(request list_refs "{\"repo\":\"$repo\",\"opId\":\"l\"}")" "$ROUNDS" \
  "list_refs" 1.0 "$INVOKE" --stdin --- git -C "$repo" for-each-ref
diff_args="{\"repo\":\"$repo\",\"target\":{\"kind\":\"commits\",\"from\":\"v10.0\",\"to\":\"v12.0\"},\"options\":$DIFF_OPTIONS,\"opId\":\"d\"}"
python3 bench/paired.py --warm "$(request diff "$diff_args")" "$ROUNDS" \
  "diff of two tags" 1.0 "$INVOKE" --stdin --- git -C "$repo" diff -M50% v10.0 v12.0
walk_args="{\"repo\":\"$repo\",\"scope\":{\"kind\":\"all\"},\"options\":{\"pageSize\":200,\"order\":\"lazy\"},\"maxPages\":1,\"opId\":\"w\"}"
python3 bench/paired.py --warm "$(request walk_commits "$walk_args")" "$ROUNDS" \
  "first walk page (200, all)" 1.0 "$INVOKE" --stdin --- git -C "$repo" log --all -n 200 '--format=%H %P %an %ae %at %s'

six=$(for _ in 1 2 3 4 5 6; do request list_refs "{\"repo\":\"$repo\",\"opId\":\"l\"}"; echo; done)
mo=$(echo "$six" | /usr/bin/time -f %M "$INVOKE" --stdin 2>&1 > /dev/null | tail -1)
memory_line "peak memory (list_refs x6)" "$mo" "$(peak_kib git -C "$repo" for-each-ref)"
