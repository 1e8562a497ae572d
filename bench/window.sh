#!/usr/bin/env bash
# Figures of the frame in the real window under Xvfb (tests/e2e/figures):
# start to the home list drawn with 500 known repositories and 50 projects,
# opening 80,000 commits to its branches in the sidebar, and the proportional
# set size of the program with its web processes; the project view of 200
# repositories drawn and answering a key, with the summary reads at once.
# Prints them; asserts nothing.
#   BENCH_DIR      where the generated repository is kept between runs
#   FRAME_COMMITS  size of the generated history (default 80000)
#   ROUNDS         rounds of each timing (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
exec bash scripts/e2e.sh figures/frame.figures.js figures/project.figures.js
