#!/usr/bin/env bash
# Checks the C++ layout against .clang-format, then runs every suite: C++
# (CTest, under Xvfb so the window tests run), the front end (its lint, its
# format check and Vitest) and the real window driven by WebDriver (e2e).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
status=0
# No suite may lean on the machine's git configuration: a test that needs an
# identity or a setting brings its own, so it passes on every machine alike.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

echo "== format (clang-format 14, .clang-format)"
bash scripts/check-format.sh || status=1

echo "== C++ suites"
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$(nproc)") || status=1

echo "== front end"
(cd frontend && npx eslint . && npx prettier --check . && npx vitest run) || status=1

echo "== window (e2e)"
BUILD_DIR="$BUILD_DIR" bash scripts/e2e.sh || status=1

exit $status
