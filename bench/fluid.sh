#!/usr/bin/env bash
# A fluid window, as ratios against yardsticks measured in the same run
# (tests/e2e/figures/fluid.figures.js, under Xvfb through scripts/e2e.sh): the
# start and the empty window's memory beside a bare GTK window with a web view,
# first graph rows beside git log, the filter beside git log --grep, the PSS of
# a million-commit graph scrolled and closed, and wheel scrolling beside a plain
# list. Each line carries the load average. Asserts nothing.
#   CASES      start rows search memory scroll (default all); parts (not by
#              default): the bare window with each part of our page added
#   ROUNDS     rounds of each timing (default 5)
#   BASELINE_BIN  an older test build (app/talvoru-e2e) started in the same
#              rounds, for the start and its marks before and after a change
#   BENCH_DIR  where the generated histories are kept (default build/bench-repos)
#   SCREEN=1   time every start to the content's first picture on the screen too
#              (screenshots of the first round's frames go to build/e2e-shots)
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_DIR=${BENCH_DIR:-$(realpath -m "${BUILD_DIR:-build}")/bench-repos}
exec bash scripts/e2e.sh figures/fluid.figures.js
