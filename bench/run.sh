#!/usr/bin/env bash
# Runs every benchmark: the compiled ones (build/bench/bench_*) and the
# scripts beside this file (bench/*.sh), each printing its ratios against git.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
status=0
for exe in "$BUILD_DIR"/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
for script in bench/*.sh; do
  case "$(basename "$script")" in run.sh | *lib.sh) continue ;; esac  # this, and what the scripts source
  echo "== $(basename "$script")"
  BUILD_DIR="$BUILD_DIR" bash "$script" || status=1
done
exit $status
