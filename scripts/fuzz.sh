#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16 with ASan and UBSan) into build-fuzz/
# and runs each for FUZZ_SECONDS (default 600), FUZZ_JOBS of them (default 2)
# at a time, under nice. Seeds come from a small repository made with git;
# inputs that reach new code collect in build-fuzz/corpus/TARGET, faults in
# build-fuzz/findings/TARGET, each run's output in build-fuzz/logs/TARGET.log.
# A fault's input belongs in fuzz/corpus/TARGET once fixed: the test suite
# replays that folder.
#   scripts/fuzz.sh [TARGET...]   pack_files commit_graph_file index_file raw_commit loose_object
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-600}
JOBS=${FUZZ_JOBS:-2}
BUILD_JOBS=${FUZZ_BUILD_JOBS:-3}
targets=("$@")
((${#targets[@]})) || targets=(pack_files commit_graph_file index_file raw_commit loose_object)

bash scripts/install-deps.sh --fuzz

export CCACHE_BASEDIR=$PWD
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORU_FUZZ=ON \
    -DTALVORU_BUILD_TESTS=OFF -DTALVORU_BUILD_SHELL=OFF -DTALVORU_BUILD_BENCH=OFF >/dev/null
fi
nice cmake --build "$BUILD_DIR" -j"$BUILD_JOBS" --target "${targets[@]/#/fuzz_}"

# Seeds: every kind of file the targets read, as git writes them.
seeds=$BUILD_DIR/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{pack_files,commit_graph_file,index_file,raw_commit,loose_object}
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
(
  # shellcheck source=../tests/fixtures/git_env.sh
  source "$ROOT/tests/fixtures/git_env.sh"
  cd "$repo"
  git init -q -b main .
  for i in 1 2 3 4 5; do
    printf 'line %s\n' "$i" >"file$((i % 3))"
    git add -A && git commit -q -m "change $i" -m "body of change $i"
  done
  git checkout -q -b side HEAD~2 && echo side >side && git add side && git commit -q -m side
  git checkout -q main && git merge -q --no-edit side
  for o in $(git rev-list --objects --all | cut -d' ' -f1); do
    cp ".git/objects/${o:0:2}/${o:2}" "$ROOT/$seeds/loose_object/$o"
  done
  git repack -adq
  git commit-graph write --reachable 2>/dev/null
  for c in $(git rev-list --all); do git cat-file commit "$c" >"$ROOT/$seeds/raw_commit/$c"; done
  for idx in .git/objects/pack/pack-*.idx; do
    { perl -e 'print pack("N", shift)' "$(stat -c %s "$idx")"; cat "$idx" "${idx%.idx}.pack"; } \
      >"$ROOT/$seeds/pack_files/$(basename "$idx" .idx)"
  done
  cp .git/objects/info/commit-graph "$ROOT/$seeds/commit_graph_file/single"
  cp .git/index "$ROOT/$seeds/index_file/v2"
  git update-index --skip-worktree file1
  echo new >new && git add -N new && cp .git/index "$ROOT/$seeds/index_file/v3"
  git update-index --index-version 4 && cp .git/index "$ROOT/$seeds/index_file/v4"
)

# Stack traces with function names and lines.
if command -v llvm-symbolizer >/dev/null; then export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer)}; fi

run_one() {
  local t=$1
  mkdir -p "$BUILD_DIR/corpus/$t" "$BUILD_DIR/findings/$t" "$BUILD_DIR/logs"
  local corpora=("$BUILD_DIR/corpus/$t" "$seeds/$t")
  [ -d "fuzz/corpus/$t" ] && corpora+=("fuzz/corpus/$t")
  nice -n 19 "$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/findings/$t/" "${corpora[@]}" >"$BUILD_DIR/logs/$t.log" 2>&1
}

status=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if ((${#pids[@]} >= JOBS)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

for t in "${names[@]}"; do
  log=$BUILD_DIR/logs/$t.log
  last=$(grep -aE '^#[0-9]+' "$log" | tail -n1 || true)
  execs=$(grep -aE '^stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)
  found=$(find "$BUILD_DIR/findings/$t" -type f | wc -l)
  echo "$t: ${execs:-?} exec/s; ${last:-no progress line}; findings: $found"
done
exit $status
