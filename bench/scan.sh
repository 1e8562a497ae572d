#!/usr/bin/env bash
# The folder scan beside what a shell would do for the same answer, through
# talvoru-invoke on a generated tree of 200 repositories among 50,000 folders:
#   scan_folders (maxDepth 3, summaries with the dirty test, rows written to a
#   file database)  vs  find -name .git over the tree, then
#   git status --porcelain in each repository found, four at a time (xargs -P4)
#   (target <= 1.2x), once on a fresh database and once as a rescan.
# Prints seconds and ratios: medians of ROUNDS runs (default 5), ours and the
# reference in turns so that a busy machine slows both alike; whole-process
# times, so the tool's own start-up counts against us.
#   BUILD_DIR  build folder holding tools/invoke/talvoru-invoke (default build)
#   BENCH_DIR  where the generated tree is kept between runs
#   ROUNDS     runs of each (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-5}
source bench/invoke_lib.sh
BENCH_REFERENCE=reference  # find + git status, not git alone
mkdir -p "$BENCH_DIR"

# --- 50 groups x 25 folders x 40 leaves = 50,000 plain folders; repositories
# at g*/p* for every 6th folder of the middle level (200 of them, 40 files
# each, every 4th with a changed file and an untracked one) ---
tree="$BENCH_DIR/scan-50k"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree" && mkdir -p "$tree"
  echo "generating 50,000 folders and 200 repositories in $tree ..."
  (cd "$tree" && awk 'BEGIN { for (g = 0; g < 50; g++) for (p = 0; p < 25; p++) for (d = 0; d < 40; d++) printf "g%02d/p%02d/d%02d\n", g, p, d }' | xargs mkdir -p)
  n=0
  for g in $(seq -w 0 49); do for p in $(seq -w 0 24); do
    [ $(( (10#$g * 25 + 10#$p) % 6 )) -eq 0 ] || continue
    [ "$n" -lt 200 ] || break 2
    r="$tree/g$g/r$p"; mkdir -p "$r"
    for f in $(seq 1 40); do echo "line $f" > "$r/f$f.txt"; done
    git -C "$r" init -q -b main && git -C "$r" add -A && git -C "$r" commit -q -m "files $n"
    if [ $(( n % 4 )) -eq 0 ]; then echo changed >> "$r/f1.txt"; echo new > "$r/untracked.txt"; fi
    git -C "$r" status > /dev/null  # settle the index's stat data
    n=$(( n + 1 ))
  done; done
  touch "$tree/.complete"
fi
found=$(find "$tree" -name .git | wc -l)
folders=$(find "$tree" -path '*/.git' -prune -o -type d -print | wc -l)

requests="$BENCH_DIR/scan-requests.jsonl"
printf '{"command":"project_create_folder","args":{"folder":"%s"}}\n' "$tree" > "$requests"
printf '{"command":"scan_folders","args":{"folders":["%s"],"options":{"skip":["node_modules"],"maxDepth":3},"opId":"bench"}}\n' "$tree" >> "$requests"

ours() {  # data folder
  "$INVOKE" --data-dir "$1" --stdin < "$requests" > "$BENCH_DIR/scan-out.jsonl"
}
reference() {
  find "$tree" -name .git -printf '%h\0' | xargs -0 -P4 -I{} git -C {} status --porcelain > /dev/null
}

# Checks once that our scan finds what find finds and ends with "done".
data="$BENCH_DIR/scan-data"
rm -rf "$data" && mkdir -p "$data"
ours "$data"
ours_found=$(grep -c '"kind":"found"' "$BENCH_DIR/scan-out.jsonl" || true)
grep -q '{"kind":"done"}' "$BENCH_DIR/scan-out.jsonl" || { echo "scan.sh: the scan did not end with done"; exit 1; }
[ "$ours_found" -eq "$found" ] || { echo "scan.sh: found $ours_found repositories, find sees $found"; exit 1; }

fresh_a=(); fresh_b=(); again_a=(); again_b=()
for _ in $(seq "$ROUNDS"); do
  rm -rf "$data.fresh" && mkdir -p "$data.fresh"
  fresh_a+=("$(timed ours "$data.fresh")")
  fresh_b+=("$(timed reference)")
  again_a+=("$(timed ours "$data")")
  again_b+=("$(timed reference)")
done
rm -rf "$data.fresh"

echo "folder scan: $folders folders, $found repositories (median of $ROUNDS, wall clock, ours and the reference in turns)"
report "scan_folders, fresh database" "$(median "${fresh_a[@]}")" "$(median "${fresh_b[@]}")" 1.2
report "scan_folders, rescan" "$(median "${again_a[@]}")" "$(median "${again_b[@]}")" 1.2
