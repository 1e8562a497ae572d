#!/usr/bin/env bash
# Runs every suite: C++ (CTest, under Xvfb so the window tests run), the front
# end (Vitest) and the real window driven by WebDriver (e2e).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
status=0

echo "== C++ suites"
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$(nproc)") || status=1

echo "== front end"
(cd frontend && npx vitest run) || status=1

echo "== window (e2e)"
BUILD_DIR="$BUILD_DIR" bash scripts/e2e.sh || status=1

exit $status
