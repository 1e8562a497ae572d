#!/usr/bin/env bash
# Figures of the frame in the real window under Xvfb (tests/e2e/figures):
# start to the home list drawn with 500 known repositories and 50 projects,
# opening 80,000 commits to its branches in the sidebar, and the proportional
# set size of the program with its web processes; opening a million commits
# with a commit-graph file and scrolling its graph; a commit of 5,000 files
# opened in the review screen and the step to the next file's diff; the
# project view of 200 repositories; the changes screen with 20,000 changed
# files, to its lists and to a selected file's diff; what the late frames of
# a 50,000-line diff's scroll go with; a switch within a project to a member
# of 20,000 references, beside git's time for the same questions. Prints
# them; asserts nothing.
#   BENCH_DIR      where the generated repository is kept between runs
#   FRAME_COMMITS  size of the generated history (default 80000)
#   REVIEW_FILES   files of the reviewed commit (default 5000)
#   CHANGES_FILES  changed files of the changes screen (default 20000)
#   SWITCH_COMMITS commits (each tagged) of the big member switched to (default 20000)
#   ROUNDS         rounds of each timing (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
# Every figures file, or those named (e.g. figures/graph.figures.js).
if [ $# -eq 0 ]; then set -- $(cd tests/e2e && ls figures/*.figures.js); fi
exec bash scripts/e2e.sh "$@"
